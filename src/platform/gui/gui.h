#pragma once
// The whole windowing layer in one include, for the grid and the designer.

#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/drag_drop.h"
#include "platform/gui/drawing.h"
#include "platform/gui/events.h"
#include "platform/gui/fonts.h"
#include "platform/gui/gui_app.h"
#include "platform/gui/pictures.h"
#include "platform/gui/windows.h"
