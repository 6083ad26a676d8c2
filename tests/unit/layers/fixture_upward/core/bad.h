#pragma once
#include "config/config_manager.h"
