// File > "Open Results..." (Ctrl+O) and the command line's runs: each file, or each stored run,
// in a plot window of its own over the main window.
#pragma once

#include <string>
#include <vector>

#include <wx/frame.h>

class PlotFrame;

// Adds "Open Results...\tCtrl+O" at the top of the window's File menu.
void InstallOpenResults(wxFrame *frame);

// Reads stored runs from the run store at this path from now on (the program's default store).
void UseRunStoreForPlots(const std::string &storePath);

// The command line after the program's name: FILE... and --run ID, in any order. False with
// the reason in `problem` (nothing opened) for a --run without a whole number after it.
bool OpenFromCommandLine(wxWindow *parent, const std::vector<std::string> &arguments, std::string &problem,
                         std::vector<PlotFrame *> *opened = nullptr);
