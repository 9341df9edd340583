// Settings documents and secrets in one include: the text builder and JSON
// string writer, the UTF-8 check, the settings dictionary with its strict
// parser, the canonical writer, the secret rules and the scrubber. Library
// files include the header of the module they use instead.
#pragma once

#include "base/text_builder.h"
#include "base/utf8.h"
#include "settings/dict.h"
#include "settings/scrub.h"
#include "settings/secret_rules.h"
#include "settings/settings_writer.h"
