// The web application's start page address.
#pragma once

#include "JavaPortInfoUnit.h"
#include "ResourceStrings.h"

#include <string>
#include <string_view>

// Whether `url` is an http:// or https:// address (the scheme in any letter case) with a host and
// only the characters a URL is written with (no blanks, quotes, backslashes or control characters),
// so that the shell can only hand it to the browser, which gets it as one argument.
bool IsWebAddress(std::string_view url);

// The template `setting_start_page_template` filled with "s" and the HTTPS port when HTTPS
// is enabled, else with nothing and the HTTP port; the built-in template's address when the
// template makes no web address (IsWebAddress), as it is opened with the program's rights.
std::string StartPageUrl(const TJavaPortInfo& javaPort, const TResourceStrings& strings);
