// The toolbox helpers of the core, one concern a header; this header gathers
// them for the files that use several.
#pragma once
#include "core/beep.h"
#include "core/filehelpers.h"
#include "core/flippers.h"
#include "core/portwindow.h"
#include "core/toolboxinit.h"
