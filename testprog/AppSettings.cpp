// Reading and writing the test program's settings file with pugixml.
#include "testprog/AppSettings.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>

#include <pugixml.hpp>

#include "common/Errors.h"
#include "common/LogFile.h"
#include "common/ModuleInfo.h"
#include "testprog/FileUtils.h"

namespace cronal::tst {

namespace fs = std::filesystem;

namespace {

// Replaces only the first "%s" in format with value, with no printf escaping; a format without
// "%s" comes back unchanged. For example, Format("file \"%s\"", "a.xml") gives file "a.xml".
std::string Format(const char* format, const std::string& value) {
    std::string text(format);
    size_t pos = text.find("%s");
    if (pos != std::string::npos) text.replace(pos, 2, value);
    return text;
}

}  // namespace

// Both constructors differ only in the file name; the fields start at their in-class values, which
// match SetDefaults.
TAppSettings::TAppSettings() : TAppSettings(DefaultFileName()) {}

TAppSettings::TAppSettings(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TAppSettings::DefaultFileName() {
    // An empty CRONALTST_SETTINGS counts as unset, so the search goes on.
    if (const char* env = std::getenv("CRONALTST_SETTINGS"); env && *env) return env;
    const std::string exeDir = ExeDir();
    // One file for the programs of a build tree, at its top.
    if (std::string root = BuildTreeRoot(exeDir); !root.empty()) return root + FileBaseName;
    // A program copied to a folder of its own keeps the file beside it; an installed one never
    // writes into its installation.
    if (!IsInstalledDir(exeDir)) {
        std::string beside = exeDir + FileBaseName;
        std::error_code ec;
        // A new file needs a folder that allows writing and entering. An existing file is taken
        // even from a read-only folder. The error_code keeps exists from throwing; an error counts
        // as not found.
        if (fs::exists(beside, ec) || ::access(exeDir.c_str(), W_OK | X_OK) == 0) return beside;
    }
    // Reached for an installed program, or when the file is absent beside the program and its
    // folder cannot take a new file.
    return (ConfigDir() / FileBaseName).string();
}

void TAppSettings::SetDefaults() {
    CompanyName.clear();
    DirectorName.clear();
    SimpleInterface = true;
}

// Load lets no std::exception through. On a failure it logs the file name, then the reason, and
// SetDefaults replaces whatever the fields held before.
void TAppSettings::Load() {
    try {
        LoadFile();
    } catch (const std::exception& e) {
        Logger().Error(Format("Error loading parameters from file \"%s\"", fileName_));
        Logger().Error(e.what());
        SetDefaults();
    }
}

void TAppSettings::LoadFile() {
    pugi::xml_document doc;
    pugi::xml_parse_result result = doc.load_file(fileName_.c_str());
    // description() gives pugixml's reason, such as a missing file or a parse error.
    if (!result) throw Exception(std::string("Cannot read \"") + fileName_ + "\": " + result.description());
    pugi::xml_node params = doc.child("root").child("Params");
    if (!params) throw Exception("Element \"root/Params\" not found");
    // The values are gathered in a separate object and copied into the fields only after all three
    // have been read.
    TAppSettings loaded(fileName_);
    loaded.CompanyName = params.child("CompanyName").text().as_string();
    loaded.DirectorName = params.child("DirectorName").text().as_string();
    // Only the exact text "0" turns the flag off. A missing or empty element, "1" or "false" all
    // leave it true, since "" != "0".
    loaded.SimpleInterface = std::string(params.child("SimpleInterface").text().as_string()) != "0";
    CompanyName = loaded.CompanyName;
    DirectorName = loaded.DirectorName;
    SimpleInterface = loaded.SimpleInterface;
}

bool TAppSettings::Save() {
    try {
        SaveFile();
        return true;
    } catch (const std::exception& e) {
        Logger().Error(Format("Error saving parameters to file \"%s\"", fileName_));
        Logger().Error(e.what());
        return false;
    }
}

void TAppSettings::SaveFile() const {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node params = doc.append_child("root").append_child("Params");
    params.append_child("CompanyName").text().set(CompanyName.c_str());
    params.append_child("DirectorName").text().set(DirectorName.c_str());
    // Written as "1" or "0", the form LoadFile reads back.
    params.append_child("SimpleInterface").text().set(SimpleInterface ? "1" : "0");
    std::ostringstream out;
    // Indented by two spaces and encoded as UTF-8, under the declaration appended above.
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    // The per-user folder is made on the first save.
    WriteFileAtomic(fileName_, out.str(), /*createFolder=*/true);
}

namespace {
// Guards only the creation and the release of g_settings.
std::mutex g_settingsLock;
std::unique_ptr<TAppSettings> g_settings;
}  // namespace

// The first call creates the object and loads the file while holding the lock, so concurrent first
// calls load it once. After ReleaseSettings, the next call creates the object and reads the file
// again.
TAppSettings& Settings() {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    if (!g_settings) {
        g_settings = std::make_unique<TAppSettings>();
        g_settings->Load();
    }
    return *g_settings;
}

void ReleaseSettings() {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    // Save logs its own failure; the object is dropped either way, and nothing is saved when it
    // was never created.
    if (g_settings) g_settings->Save();
    g_settings.reset();
}

}  // namespace cronal::tst
