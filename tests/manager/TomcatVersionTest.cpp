/*
 * Checks which Tomcat version is detected in an installation folder and which connector form
 * follows from a version. Each detection row becomes real files on disk: Jar builds the bytes of a
 * zip in one temporary folder, and the test writes them into another as lib/catalina.jar, with or
 * without RELEASE-NOTES. Version turns the optional result into text, so that a missing version
 * can be compared and printed like a found one.
 */
#include "TomcatVersion.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <optional>

namespace {
const char ServerInfoPath[] = "org/apache/catalina/util/ServerInfo.properties";

// A jar (a zip, its entries deflated) holding `entries` as name and content pairs.
std::string Jar(std::initializer_list<std::pair<const char*, std::string>> entries)
{
    // Lives only for this call, so the archive's bytes must be read before the return.
    TTempFolder folder;
    const std::string path = (folder.Path() / "catalina.jar").u8string();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const auto& [name, content] : entries) {
        // The last argument, 0, leaves the buffer with the caller. libzip reads it only in
        // zip_close, so `content` must outlive this loop; the entries live until the call to Jar
        // ends.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        EXPECT_GE(zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    // Only now is the file written, so reading it back has to come after this.
    EXPECT_EQ(zip_close(archive), 0);
    return ReadBytes(folder.Path() / "catalina.jar");
}

std::string Version(const std::optional<TTomcatVersion>& v)
{
    return v ? std::to_string(v->Major) + "." + std::to_string(v->Minor) + "." + std::to_string(v->Patch) : "none";
}

const std::string Tomcat101Info = "# Licensed to the Apache Software Foundation\n"
                                  "server.info=Apache Tomcat/10.1.60\n"
                                  "server.number=10.1.60.0\n"
                                  "server.built=Nov 1 2024 10:00:00 UTC\n";
const std::string ReleaseNotes =
    "\n                     Apache Tomcat Version 9.0.70\n                            Release Notes\n";

TEST(TomcatVersionTest, DetectsTheInstallationsVersionFromTheJarThenTheReleaseNotes)
{
    const struct {
        const char* What;
        std::optional<std::string> JarBytes;
        std::optional<std::string> Notes;
        const char* Expected;
    } rows[] = {
        {"jar with ServerInfo.properties",
         Jar({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}, {ServerInfoPath, Tomcat101Info}}), ReleaseNotes,
         "10.1.60"},
        {"server.info alone, CR LF, blanks around =",
         Jar({{ServerInfoPath, "server.info = Apache Tomcat/8.5.100\r\n"}}), std::nullopt, "8.5.100"},
        {"server.number unreadable: server.info counts",
         Jar({{ServerInfoPath, "server.number=unknown\nserver.info=Apache Tomcat/8.0.53\n"}}), std::nullopt, "8.0.53"},
        {"a commented server.number is not read",
         Jar({{ServerInfoPath, "#server.number=7.0.1.0\nserver.info=Apache Tomcat/9.0.1\n"}}), std::nullopt, "9.0.1"},
        {"RELEASE-NOTES only", std::nullopt, ReleaseNotes, "9.0.70"},
        {"a jar without the entry falls back to RELEASE-NOTES", Jar({{"META-INF/MANIFEST.MF", "x"}}), ReleaseNotes,
         "9.0.70"},
        {"a garbage jar falls back to RELEASE-NOTES", std::string("PK\x03\x04") + " not really a zip", ReleaseNotes,
         "9.0.70"},
        {"neither", std::nullopt, std::nullopt, "none"},
        {"garbage in both", std::string(300, '\xFF'), std::string("Apache Tomcat Version x.y\n"), "none"},
        {"a properties file without a version", Jar({{ServerInfoPath, "server.info=Apache Tomcat\n"}}), std::nullopt,
         "none"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.What);
        TTempFolder tomcat;
        // Made for every row, because WriteFile does not create the folders in a name.
        std::filesystem::create_directories(tomcat.Path() / "lib");
        if (r.JarBytes)
            tomcat.WriteFile("lib/catalina.jar", *r.JarBytes);
        if (r.Notes)
            tomcat.WriteFile("RELEASE-NOTES", *r.Notes);
        EXPECT_EQ(Version(DetectTomcatVersion(tomcat.Path().u8string() + "/")), r.Expected);
    }
}

TEST(TomcatVersionTest, EachVersionGetsTheConnectorFormItAccepts)
{
    // The rows sit on both sides of each change of form: 6 and a missing version give cfUnknown,
    // 8.0.53 still gives cfTomcat80, and 8.5.0 is the first to give cfTomcat85.
    const struct {
        std::optional<TTomcatVersion> Version;
        TConnectorForm Form;
    } rows[] = {
        {std::nullopt, cfUnknown},
        {TTomcatVersion{6, 0, 53}, cfUnknown},
        {TTomcatVersion{7, 0, 109}, cfTomcat80},
        {TTomcatVersion{8, 0, 53}, cfTomcat80},
        {TTomcatVersion{8, 5, 0}, cfTomcat85},
        {TTomcatVersion{9, 0, 70}, cfTomcat85},
        {TTomcatVersion{10, 1, 60}, cfTomcat85},
        {TTomcatVersion{11, 0, 0}, cfTomcat85},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ConnectorFormFor(r.Version), r.Form) << Version(r.Version);
}
} // namespace
