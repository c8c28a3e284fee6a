// The canvas under wxGTK: the graphics context is cairo, and the chart draws straight into it.
#include "PlotFrame.h"

#include <cairo.h>

#include <memory>

#include <wx/dcclient.h>
#include <wx/graphics.h>

#include "CairoPainter.h"

void PlotFrame::OnPaint(wxPaintEvent &)
{
    wxPaintDC dc(m_canvas);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc)
        return;
    auto *cr = static_cast<cairo_t *>(gc->GetNativeContext());
    const wxSize size = m_canvas->GetClientSize();
    cairo_save(cr);
    CairoPainter painter(cr);
    DrawChart(painter, m_model, m_view, size.x, size.y);
    cairo_restore(cr);
}
