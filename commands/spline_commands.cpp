// Natural cubic splines in data cells: a planar curve through up to 16 points parameterised
// by normalised chord length, and tables of up to 8 value channels. The table layout lives in
// the cell's payload; every access stays inside it.
#include <climits>
#include <cmath>
#include <cstring>

#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "commands/data_commands.h"
#include "render2d/cells.h"
#include "script_object.h"
#include "ground/log.h"
#include "vm/values.h"

namespace {

constexpr const char* kErrSplineCount = "err:spline:count(%d";
constexpr const char* kErrTableXCount = "err:maketableX:count(%d";
constexpr const char* kErrSplineCell = "err:spline:cell(%d";

constexpr int kSplinePoints = 16;
constexpr int kSplineChannels = 8;
constexpr int32_t kSplineCellSize = 3332;

// Doubles are copied in and out with memcpy: the payload follows the cell's two header
// words and need not be 8-byte aligned.
// Offsets inside the cell's payload.
constexpr size_t kOffCount = 0;
constexpr size_t kOffH = 4;
constexpr size_t kOffSlope = 132;
constexpr size_t kOffChannels = 260;
constexpr size_t kChannelBytes = 384;
// The planar curve's arrays.
constexpr size_t kOffCurveKnots = 260;
constexpr size_t kOffCurveTermsX = 388;
constexpr size_t kOffCurveTermsY = 516;
constexpr size_t kOffCurveX = 644;
constexpr size_t kOffCurveY = 772;

using Array16 = double[kSplinePoints];

void loadArray(const uint8_t* payload, size_t offset, double* out) {
  std::memcpy(out, payload + offset, sizeof(Array16));
}
void storeArray(uint8_t* payload, size_t offset, const double* in) {
  std::memcpy(payload + offset, in, sizeof(Array16));
}

// A double truncated to int; NaN and values outside the range give INT_MIN.
int32_t truncDouble(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT_MIN;
  return int32_t(x);
}

// A fresh zero-filled spline cell: its payload, or null (logged with count).
uint8_t* newSplineCell(ScriptObject* vm, int32_t n, int32_t count) {
  if (!validCell(n) || newDataCell(n, kSplineCellSize, 0) != 0) {
    logOut(kErrSplineCount, vm, count);
    return nullptr;
  }
  return cellBlock(n) + sizeof(DataCellHeader);
}

// The payload of a spline cell with a count of 0..16, or null (logged).
uint8_t* splineCell(ScriptObject* vm, int32_t n, int32_t* count) {
  uint8_t* block = validCell(n) ? cellBlock(n) : nullptr;
  int32_t size = 0;
  if (block && cellBlockSize(n) >= sizeof(DataCellHeader) + kSplineCellSize)
    std::memcpy(&size, block, 4);
  if (!block || size != kSplineCellSize) {
    logOut(kErrSplineCell, vm, n);
    return nullptr;
  }
  uint8_t* payload = block + sizeof(DataCellHeader);
  std::memcpy(count, payload + kOffCount, 4);
  if (*count < 0 || *count > kSplinePoints) {
    logOut(kErrSplineCount, vm, *count);
    return nullptr;
  }
  return payload;
}

// The count argument: 0..16 (negative counts are refused as large unsigned numbers).
bool countInRange(int32_t count) { return uint32_t(count) <= uint32_t(kSplinePoints); }

// Element e of the array a reference number names, as an int.
int arrayInt(ScriptObject* vm, int32_t ref, int32_t e, double* out) {
  int32_t v;
  if (getVarIntAt(vm, refIndex(ref), e, refFrameBase(ref), &v) != 0) return -1;
  *out = v;
  return 0;
}

// Solves one channel (knots, values, terms at their payload offsets) with the cell's work areas.
void solveAt(uint8_t* payload, size_t knotsAt, size_t valuesAt, size_t termsAt, int n) {
  Array16 k, v, m, h, s;
  loadArray(payload, knotsAt, k);
  loadArray(payload, valuesAt, v);
  solveNaturalSpline(k, v, m, h, s, n);
  storeArray(payload, termsAt, m);
  storeArray(payload, kOffH, h);
  storeArray(payload, kOffSlope, s);
}

double evalAt(const uint8_t* payload, double s, size_t knotsAt, size_t valuesAt, size_t termsAt, int n) {
  Array16 k, v, m;
  loadArray(payload, knotsAt, k);
  loadArray(payload, valuesAt, v);
  loadArray(payload, termsAt, m);
  return evalSpline(s, k, v, m, n);
}

}  // namespace

void solveNaturalSpline(const double* knots, const double* values, double* terms, double* h, double* slope,
                        int n) {
  for (int i = 0; i < n; ++i) terms[i] = 0.0;
  if (n < 3) return;
  for (int i = 0; i + 1 < n; ++i) {
    h[i] = knots[i + 1] - knots[i];
    slope[i] = (values[i + 1] - values[i]) / h[i];
  }
  // Tridiagonal system for m[1..n-2]: forward elimination, then back substitution.
  double diag[kSplinePoints], rhs[kSplinePoints];
  for (int i = 1; i <= n - 2; ++i) {
    diag[i] = 2.0 * (h[i - 1] + h[i]);
    rhs[i] = slope[i] - slope[i - 1];
    if (i > 1) {
      double f = h[i - 1] / diag[i - 1];
      diag[i] -= f * h[i - 1];
      rhs[i] -= f * rhs[i - 1];
    }
  }
  for (int i = n - 2; i >= 1; --i) {
    double next = i + 1 <= n - 2 ? terms[i + 1] : 0.0;
    terms[i] = (rhs[i] - h[i] * next) / diag[i];
  }
}

double evalSpline(double s, const double* knots, const double* values, const double* terms, int n) {
  int lo = 0, hi = n - 1;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (s <= knots[mid]) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  int i = lo > 0 ? lo - 1 : 0;
  double d = s - knots[i];
  double h = knots[i + 1] - knots[i];
  return values[i] + d * ((values[i + 1] - values[i]) / h - h * (2.0 * terms[i] + terms[i + 1]) +
                          d * (3.0 * terms[i] + d * (terms[i + 1] - terms[i]) / h));
}

int splineMake(ScriptObject* vm) {
  int32_t n, ref, count;
  if (argInt(vm, &n) != 0 || argInt(vm, &ref) != 0 || argInt(vm, &count) != 0) return -1;
  if (!countInRange(count)) {
    logOut(kErrSplineCount, vm, count);
    return -1;
  }
  uint8_t* payload = newSplineCell(vm, n, count);
  if (!payload) return -1;
  Array16 x = {}, y = {}, k = {};
  for (int32_t i = 0; i < count; ++i)
    if (arrayInt(vm, ref, 2 * i, &x[i]) != 0 || arrayInt(vm, ref, 2 * i + 1, &y[i]) != 0) return -1;
  if (count == 2) {
    x[2] = x[1];
    y[2] = y[1];
    x[1] = (x[0] + x[2]) / 2.0;
    y[1] = (y[0] + y[2]) / 2.0;
    count = 3;
  }
  std::memcpy(payload + kOffCount, &count, 4);
  storeArray(payload, kOffCurveX, x);
  storeArray(payload, kOffCurveY, y);
  if (count >= 3) {
    for (int i = 1; i < count; ++i) k[i] = k[i - 1] + std::sqrt((x[i] - x[i - 1]) * (x[i] - x[i - 1]) +
                                                               (y[i] - y[i - 1]) * (y[i] - y[i - 1]));
    double total = k[count - 1];
    for (int i = 0; i < count; ++i) {
      // Points that all coincide have no length: spread the knots evenly instead.
      k[i] = total > 0.0 ? k[i] / total : double(i) / double(count - 1);
    }
    storeArray(payload, kOffCurveKnots, k);
    solveAt(payload, kOffCurveKnots, kOffCurveX, kOffCurveTermsX, count);
    solveAt(payload, kOffCurveKnots, kOffCurveY, kOffCurveTermsY, count);
  }
  setNoResult(vm);
  return 0;
}

int splinePoint(ScriptObject* vm) {
  int32_t n, t, xRef, yRef;
  if (argInt(vm, &n) != 0 || argInt(vm, &t) != 0 || argInt(vm, &xRef) != 0 || argInt(vm, &yRef) != 0) return -1;
  int32_t count;
  const uint8_t* payload = splineCell(vm, n, &count);
  if (!payload) return -1;
  int32_t x, y;
  if (count > 2) {
    double s = t * 0.001;
    x = truncDouble(evalAt(payload, s, kOffCurveKnots, kOffCurveX, kOffCurveTermsX, count));
    y = truncDouble(evalAt(payload, s, kOffCurveKnots, kOffCurveY, kOffCurveTermsY, count));
  } else {
    double v;
    std::memcpy(&v, payload + kOffCurveX, 8);
    x = truncDouble(v);
    std::memcpy(&v, payload + kOffCurveY, 8);
    y = truncDouble(v);
  }
  if (setRefInt(vm, xRef, x) != 0 || setRefInt(vm, yRef, y) != 0) return -1;
  setNoResult(vm);
  return 0;
}

int splineMakeX(ScriptObject* vm) {
  int32_t n, ref, count, channels = 4;
  if (argInt(vm, &n) != 0 || argInt(vm, &ref) != 0 || argInt(vm, &count) != 0) return -1;
  if (argFollows(vm) && argInt(vm, &channels) != 0) return -1;
  if (!countInRange(count)) {
    logOut(kErrSplineCount, vm, count);
    return -1;
  }
  uint8_t* payload = newSplineCell(vm, n, count);
  if (!payload) return -1;
  // Only the channels the table holds are stored; the element layout follows the given count.
  int stored = channels < 0 ? 0 : channels > kSplineChannels ? kSplineChannels : channels;
  Array16 knots[kSplineChannels] = {}, values[kSplineChannels] = {};
  for (int32_t i = 0; i < count; ++i) {
    for (int c = 0; c < stored; ++c) {
      int64_t e = 2 * (int64_t(i) * channels + c);
      if (e > INT32_MAX - 1) return -1;
      if (arrayInt(vm, ref, int32_t(e), &knots[c][i]) != 0 || arrayInt(vm, ref, int32_t(e + 1), &values[c][i]) != 0)
        return -1;
    }
  }
  bool prepare = channels >= 1 && channels <= kSplineChannels;
  if (!prepare) logOut(kErrTableXCount, vm, channels);
  int32_t prepared = count;
  if (prepare && count == 2) {
    for (int c = 0; c < stored; ++c) {
      knots[c][2] = knots[c][1];
      values[c][2] = values[c][1];
      knots[c][1] = (knots[c][0] + knots[c][2]) / 2.0;
      values[c][1] = (values[c][0] + values[c][2]) / 2.0;
    }
    prepared = 3;
  }
  std::memcpy(payload + kOffCount, &prepared, 4);
  for (int c = 0; c < stored; ++c) {
    size_t base = kOffChannels + kChannelBytes * size_t(c);
    storeArray(payload, base, knots[c]);
    storeArray(payload, base + 128, values[c]);
    if (prepare && prepared >= 3) solveAt(payload, base, base + 128, base + 256, prepared);
  }
  setNoResult(vm);
  return 0;
}

int splineValues(ScriptObject* vm) {
  int32_t n, t;
  if (argInt(vm, &n) != 0 || argInt(vm, &t) != 0) return -1;
  int32_t refs[kSplineChannels];
  int k = 0;
  while (k < kSplineChannels && argFollows(vm))
    if (argInt(vm, &refs[k++]) != 0) return -1;
  int32_t count;
  const uint8_t* payload = splineCell(vm, n, &count);
  if (!payload) return -1;
  for (int c = 0; c < k; ++c) {
    size_t base = kOffChannels + kChannelBytes * size_t(c);
    double v;
    if (count > 2) {
      v = evalAt(payload, double(t), base, base + 128, base + 256, count);
    } else {
      std::memcpy(&v, payload + base + 128, 8);
    }
    if (setRefInt(vm, refs[c], truncDouble(v)) != 0) return -1;
  }
  setNoResult(vm);
  return 0;
}
