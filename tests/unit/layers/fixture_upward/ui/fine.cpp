#include "core/bad.h"
#include <opencv2/core.hpp>
