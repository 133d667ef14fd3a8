// The test program's own settings: the organisation's name and head (for the printed request and
// the report listings, the dump header) and the choice of the simple interface. One file,
// "CronalTst.xml", shared by CronalTst and cronal: root/Params/{CompanyName, DirectorName,
// SimpleInterface}.
#pragma once

#include <string>

namespace cronal::tst {

class TAppSettings {
public:
    // Starts with the defaults and the standard file name; nothing is read until Load.
    TAppSettings();
    explicit TAppSettings(std::string fileName);

    std::string CompanyName;
    std::string DirectorName;
    bool SimpleInterface = true;

    void SetDefaults();
    // Reads the file. Any failure writes two error lines to the log and leaves the defaults.
    void Load();
    // Writes the whole file anew through a temporary file and a rename. A failure writes two error
    // lines to the log; false then.
    bool Save();
    const std::string& FileName() const { return fileName_; }

    static constexpr const char* FileBaseName = "CronalTst.xml";

    // The standard file name, the same for CronalTst and cronal: CRONALTST_SETTINGS when set;
    // in a build tree, CronalTst.xml at its top (BuildTreeRoot); for a program that is not
    // installed (IsInstalledDir), CronalTst.xml beside it when that folder is writable or the
    // file is already there; else ${XDG_CONFIG_HOME:-~/.config}/cronal/CronalTst.xml.
    static std::string DefaultFileName();

private:
    void LoadFile();  // raises on any error
    void SaveFile() const;
    std::string fileName_;
};

// The process-wide settings, created with the defaults and loaded on first use.
TAppSettings& Settings();
// Saves the settings and drops them (the front end calls it at program end).
void ReleaseSettings();

}  // namespace cronal::tst
