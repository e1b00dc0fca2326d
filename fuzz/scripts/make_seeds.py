#!/usr/bin/env python3
"""Writes the seed corpus of the scripts fuzzer: every source in sources/ and every scenario
script of tests/scripts/ (scen_*: they reach the built-ins) assembled by qmasm and packed as
one input (u16 project length, the project file, then per module table entry u16 length and
its module file), plus hand-broken variants of sources/calls.qm.

    make_seeds.py QMASM [CORPUS_DIR]
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def pack(project, modules):
    out = struct.pack('<H', len(project)) + project
    for m in modules:
        out += struct.pack('<H', len(m)) + m
    return out


def assemble(qmasm, source):
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([qmasm, '-o', d, source], check=True)
        project = open(os.path.join(d, 'projectInfo'), 'rb').read()
        count = struct.unpack_from('<i', project, 12)[0]
        modules = []
        for i in range(count):
            name = project[40 + 28 * i:40 + 28 * i + 24].split(b'\0')[0].decode()
            modules.append(open(os.path.join(d, name + '.p'), 'rb').read())
        return project, modules


def with_int(data, at, value):
    b = bytearray(data)
    struct.pack_into('<i', b, at, value)
    return bytes(b)


def with_word(data, at, value):
    b = bytearray(data)
    struct.pack_into('<H', b, at, value)
    return bytes(b)


def broken(project, modules):
    main = modules[0]
    n = struct.unpack_from('<H', main, 0)[0]
    table = 2 + 2 * n
    unterminated_initial = bytearray(project)
    unterminated_initial[16:40] = b'x' * 24
    unterminated_entry = bytearray(project)
    unterminated_entry[40:64] = b'y' * 24
    cases = {
        'project_truncated': (project[:30], modules),
        'project_count_too_large': (with_int(project, 12, len(modules) + 5), modules),
        'project_count_negative': (with_int(project, 12, -1), modules),
        'project_globals_negative': (with_int(project, 4, -7), modules),
        'project_locals_huge': (with_int(project, 8, 0x7FFFFFF0), modules),
        'project_initial_unterminated': (bytes(unterminated_initial), modules),
        'project_entry_unterminated': (bytes(unterminated_entry), modules),
        'project_empty_table': (with_int(project, 12, 0)[:40], []),
        'module_missing': (project, []),
        'module_empty': (project, [b''] + modules[1:]),
        'module_truncated_code': (project, [main[:table - 4]] + modules[1:]),
        'module_code_count_too_large': (project, [with_word(main, 0, n + 200)] + modules[1:]),
        'module_message_count_too_large': (project, [with_word(main, table, 0x7FFF)] + modules[1:]),
        'module_text_unterminated': (project, [main.rstrip(b'\0')] + modules[1:]),
    }
    # A message offset far past the end, in the first module with more than one text.
    for i, m in enumerate(modules):
        t = 2 + 2 * struct.unpack_from('<H', m, 0)[0]
        if struct.unpack_from('<H', m, t)[0] > 1:
            bad = modules[:i] + [with_word(m, t + 2, 0xF000)] + modules[i + 1:]
            cases['module_offset_out_of_range'] = (project, bad)
            break
    return cases


def main():
    qmasm = sys.argv[1]
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, 'corpus')
    os.makedirs(corpus, exist_ok=True)
    sources = sorted(f for f in os.listdir(os.path.join(HERE, 'sources')) if f.endswith('.qm'))
    first = None
    for f in sources:
        project, modules = assemble(qmasm, os.path.join(HERE, 'sources', f))
        open(os.path.join(corpus, f[:-3] + '.in'), 'wb').write(pack(project, modules))
        if f == 'calls.qm':
            first = (project, modules)
    scenarios = os.path.join(HERE, '..', '..', 'tests', 'scripts')
    for f in sorted(f for f in os.listdir(scenarios) if f.endswith('.qm')):
        project, modules = assemble(qmasm, os.path.join(scenarios, f))
        open(os.path.join(corpus, 'scen_' + f[:-3] + '.in'), 'wb').write(pack(project, modules))
    for name, (project, modules) in broken(*first).items():
        open(os.path.join(corpus, 'bad_' + name + '.in'), 'wb').write(pack(project, modules))


if __name__ == '__main__':
    main()
