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

// The display of an Xvfb started for the run, such as ":123", once it
// accepts connections; "" if it cannot be started.
const std::string &x_display();

// True once c has exited; it is left to finish() to collect.
bool exited(const child &c);
// Kills c and everything it started (its process group).
void kill_child(const child &c);

// The first mapped window named title (WM_NAME or _NET_WM_NAME) that
// appears within seconds, or 0: none did, or c exited first.
unsigned long wait_window(const std::string &title, int seconds, const child &c);
bool window_exists(unsigned long id);
// Gives window id the focus, types text into its focused field (unless text
// is empty; after ctrl+l when location) and presses key; again while the
// window stays open, since a dialog being mapped, or a file chooser
// completing what was typed, may swallow keys. True once the window closed.
bool answer(unsigned long id, const std::string &text, const char *key, bool location = false);
// One try of answer(), the window left to close or not; false when it
// could not be given the focus.
bool type_into(unsigned long id, const std::string &text, const char *key, bool location = false);
// Presses key in whichever window has the focus.
void press_key(const char *key);

// text with every "\n" written as "\r\n", as the Windows program prints it.
std::string crlf(const std::string &text);
