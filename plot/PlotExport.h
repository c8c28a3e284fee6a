// The plot window's exports: the chart as PNG, SVG or PDF by the file's extension, drawn by the
// same code as the screen, and the readings as the headless logger's tidy CSV. Both are built in
// memory and written whole or not at all.
#pragma once

#include <string>

#include "AtomicFile.h"
#include "PlotChart.h"
#include "PlotModel.h"

enum class PictureFormat { Png, Svg, Pdf, Unknown };

// By the extension, any case: ".png", ".svg", ".pdf".
PictureFormat PictureFormatOf(const std::string &path);

// The chart as the bytes of a file of that format; empty when cairo failed.
std::string RenderPicture(const qtx::PlotModel &model, ChartView view, int width, int height, PictureFormat format);

qtx::FileResult ExportPicture(const std::string &path, const qtx::PlotModel &model, ChartView view, int width,
                              int height, qtx::FileCalls &calls = qtx::PosixFileCalls());
qtx::FileResult ExportTidyCsv(const std::string &path, const qtx::PlotModel &model,
                              qtx::FileCalls &calls = qtx::PosixFileCalls());
