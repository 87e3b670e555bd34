// Saving the web server's ports into Tomcat's server.xml. The edit is made on
// the file's own bytes, so everything else — formatting, line ends, comments,
// quoting, encoding — stays exactly as the administrator left it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// A save that could not be made; the file is left as it was.
class TConnectorEditError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The connector edit on a whole server.xml text: the first connector that is neither AJP nor secure
// gets `httpPort`; with `httpsEnabled` the first protocol-less secure connector gets `httpsPort`
// (one is inserted after the Service's first child when there is none); without it that connector
// is removed.
// Port texts are written as given. Throws TConnectorEditError when the text does not parse,
// has no Service, or is in an encoding that cannot be written back.
std::string UpdateConnectorsText(std::string_view serverXml, const std::string& httpPort, bool httpsEnabled,
                                 const std::string& httpsPort);

// The same edit on the file at `serverXmlPath` (UTF-8). The new text goes to a temporary file in
// the same folder that then replaces the old one, so a failed save leaves the file untouched.
// Throws TConnectorEditError on any failure (missing file, parse error, write or replace failure).
void UpdateConnectors(const std::string& serverXmlPath, const std::string& httpPort, bool httpsEnabled,
                      const std::string& httpsPort);
