// The settings dialog.
#pragma once

#include "JavaPortInfoUnit.h"

class TSettingsForm {
public:
    // The connector ports of the installation's server.xml ("..\tomcat\conf\server.xml"
    // beside the program's folder), read afresh; never fails.
    static TJavaPortInfo ReadJavaPort();
};
