/*
 * Writes the chart as a picture and the readings as CSV. ExportPicture takes the format from the
 * file name, lets RenderPicture draw the chart into a cairo surface whose output collects in a
 * string, and writes that string to disk in one go. An unknown extension or a failed drawing is
 * reported before the file is touched. ExportTidyCsv goes the same way with the text of one
 * series.
 */
#include "PlotExport.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "CairoPainter.h"
#include "Os.h"
#include "TidyFormats.h"

namespace {

// Cairo hands over its output in pieces, so they are appended. The closure is the string that
// collects them, and it must outlive the surface.
cairo_status_t AppendToString(void *closure, const unsigned char *data, unsigned int length)
{
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

bool Draw(cairo_surface_t *surface, const qtx::PlotModel &model, ChartView view, int width, int height)
{
    cairo_t *cr = cairo_create(surface);
    {
        // The inner scope ends the painter before its cairo context is checked and destroyed.
        CairoPainter painter(cr);
        DrawChart(painter, model, view, width, height);
    }
    // A cairo context keeps its first error and ignores later drawing, so one check at the end
    // covers the whole chart.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    return ok;
}

} // namespace

PictureFormat PictureFormatOf(const std::string &path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = qtx::os::LastSeparator(path);
    // A dot before the last separator belongs to a folder: "runs.v2/picture" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return PictureFormat::Unknown;
    std::string extension = path.substr(dot + 1);
    // The lambda takes an unsigned char because tolower is undefined for negative values, which
    // bytes beyond ASCII can be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "png")
        return PictureFormat::Png;
    if (extension == "svg")
        return PictureFormat::Svg;
    if (extension == "pdf")
        return PictureFormat::Pdf;
    return PictureFormat::Unknown;
}

std::string RenderPicture(const qtx::PlotModel &model, ChartView view, int width, int height, PictureFormat format)
{
    // Declared ahead of the surfaces so that it is destroyed after them: destroying an unfinished
    // vector surface finishes it, which can still write here.
    std::string bytes;
    switch (format) {
    case PictureFormat::Png: {
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
        if (!Draw(surface.get(), model, view, width, height) ||
            cairo_surface_write_to_png_stream(surface.get(), AppendToString, &bytes) != CAIRO_STATUS_SUCCESS)
            return {};
        return bytes;
    }
    case PictureFormat::Svg:
    case PictureFormat::Pdf: {
        // The vector surfaces write through the callback until they are finished.
        Surface surface(format == PictureFormat::Svg
                            ? cairo_svg_surface_create_for_stream(AppendToString, &bytes, width, height)
                            : cairo_pdf_surface_create_for_stream(AppendToString, &bytes, width, height),
                        cairo_surface_destroy);
        if (!Draw(surface.get(), model, view, width, height))
            return {};
        // Finishing writes out the rest of the document. The status is read afterwards so that it
        // covers those last writes too.
        cairo_surface_finish(surface.get());
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            return {};
        return bytes;
    }
    case PictureFormat::Unknown:
        break;
    }
    return {};
}

qtx::FileResult ExportPicture(const std::string &path, const qtx::PlotModel &model, ChartView view, int width,
                              int height, qtx::FileCalls &calls)
{
    const PictureFormat format = PictureFormatOf(path);
    if (format == PictureFormat::Unknown)
        return {false, path, "the picture's name must end in .png, .svg or .pdf", 0};
    const std::string bytes = RenderPicture(model, view, width, height, format);
    // RenderPicture reports failure by an empty result, so an existing file at this path stays as
    // it was.
    if (bytes.empty())
        return {false, path, "the picture could not be drawn", 0};
    return qtx::WriteFileAtomically(path, {bytes}, calls);
}

qtx::FileResult ExportTidyCsv(const std::string &path, const qtx::PlotModel &model, qtx::FileCalls &calls)
{
    // The first shown series: the live run, or the first run opened in a window without one.
    const qtx::ReadingSeries &series = model.SeriesCount() > 0 ? model.Series(0) : model.Live();
    return qtx::WriteFileAtomically(path, {qtx::TidyCsvText(series)}, calls);
}
