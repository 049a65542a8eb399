#pragma once

#include "platform/math/color.h"
#include "platform/math/curve.h"
#include "platform/math/mat4.h"
#include "platform/math/quat.h"
#include "platform/math/scalar.h"
#include "platform/math/vec.h"
