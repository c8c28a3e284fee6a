// The command line's runs: each file, or each stored run, in a plot window of its own over the
// main window, as File > "Open Results..." (FrameQTX4720::OnMenuOpenResults) opens a file.
#pragma once

#include <string>
#include <vector>

#include <wx/window.h>

class PlotFrame;

// Reads stored runs from the run store at this path from now on (the program's default store).
void UseRunStoreForPlots(const std::string &storePath);

// The command line after the program's name: FILE... and --run ID, in any order. False with
// the reason in `problem` (nothing opened) for a --run without a whole number after it.
bool OpenFromCommandLine(wxWindow *parent, const std::vector<std::string> &arguments, std::string &problem,
                         std::vector<PlotFrame *> *opened = nullptr);
