// Umbrella header of the internationalisation library: include this to get all of it.
#pragma once

#include "lqs/lqs_limits.h"
#include "lqs/lqs_codeset.h"
#include "lqs/lqs_locale.h"
#include "lqs/lqs_wstring.h"
#include "lqs/lqs_util.h"
#include "lqs/lqs_printf.h"
#include "lqs/lqs_catalog.h"
