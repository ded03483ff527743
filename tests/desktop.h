// Wine and a virtual X display for the tests of the Windows program and of
// the graphical pickers. Each is started once per test run, on first use,
// and torn down when the run ends.
#pragma once

#include <string>
#include <vector>

#include "helpers.h"

// Skips the calling test unless the programs it needs are there.
bool have(const char *program);

// A fresh WINEPREFIX in a temporary folder, booted once; empty if wineboot fails.
const std::string &wine_prefix();
// Maps drive D: of the prefix to dir.
void map_drive_d(const std::string &dir);
// Runs the Windows program exe (a Linux path) under Wine.
run_result run_wine(const std::string &exe, const std::vector<std::string> &args, run_opts opts = {});
child start_wine(const std::string &exe, const std::vector<std::string> &args, run_opts opts = {});

// The display of an Xvfb started for the run, such as ":123".
const std::string &x_display();
// The id of the first window whose name is exactly name, waiting up to
// seconds for it to appear; empty when none did.
std::string wait_window(const std::string &name, int seconds);
bool window_exists(const std::string &id);
void xdo(const std::vector<std::string> &args);

// text with every "\n" written as "\r\n", as the Windows program prints it.
std::string crlf(const std::string &text);
