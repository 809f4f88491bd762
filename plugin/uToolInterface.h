// uToolInterface: what the plug-in's layer offers the tools built on it
// (lumivex-host, the shape layer, the studio and the add-on's library): the
// settings table and its reading, the layout presets and the grid's size.
// Tools include this header, never the plug-in's others.
#pragma once

#include "uBuildShape.h"  // LayoutPreset, TLayoutPreset
#include "uPanelConfig.h" // kSettings, kPresetCount, ResolveSetting, LoadSettings
#include "uPanelUnit.h"   // kMaxUnitQuads
#include "uShapeGrid.h"   // kColumnCount, kLastColumn
