// uSettingsEdit: a key's value set in a settings text exactly as the plug-in
// reads it, every other byte kept: the studio's controls and the Blender
// add-on's export write settings with it (through lumivex/shape.h), so that
// where a key's line is has one rule, the plug-in's own scanner's
// (uProfileScanner).
#pragma once

#include <string>
#include <string_view>

#include "uResult.h"

namespace lumivex::shape {

// text (a settings file's bytes, in any encoding the plug-in reads) with key
// (a key of the settings table, in any case; UTF-8) set to value (UTF-8):
// - the first line of the key in the first [Setup] section, as the plug-in
//   finds it, keeps its key, its "=" and the blanks after it, and takes value
//   for the rest of the line (its line end stays);
// - a section without such a line gets "Key=value" after its last line that
//   is not blank; a text without the section gets the section and the line
//   at its end, after a blank line;
// - new lines end as the text's first line does (LF when it has none), and
//   everything is written in the text's encoding.
// value is written so that it reads back whole: in double quotes when it has
// blanks at its ends or is wrapped in quotes itself. Fails with NoSuchKey for
// a key that is not the table's, InvalidArgument for a value the plug-in
// would not read back as it is (a line break or NUL, a character the text's
// encoding cannot hold, too long, not UTF-8).
TResultOf<std::string> SetSettingsValue(std::string_view text, std::string_view key,
                                        std::string_view value);

} // namespace lumivex::shape
