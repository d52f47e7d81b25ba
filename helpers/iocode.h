#pragma once
#include "base/iocode.h"
