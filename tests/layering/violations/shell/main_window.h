#pragma once
#include "vm/args.h"
