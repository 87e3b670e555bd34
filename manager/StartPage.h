// The web application's start page address.
#pragma once

#include "JavaPortInfoUnit.h"
#include "ResourceStrings.h"

#include <string>

// The template `setting_start_page_template` filled with "s" and the HTTPS port when HTTPS
// is enabled, else with nothing and the HTTP port.
std::string StartPageUrl(const TJavaPortInfo& javaPort, const TResourceStrings& strings);
