// The canvas under wxMSW: its graphics contexts are GDI+ or Direct2D, not cairo, so the chart is
// drawn as the pictures for tests are (RenderImage) and the picture is put on the canvas.
#include "PlotFrame.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/image.h>

void PlotFrame::OnPaint(wxPaintEvent &)
{
    wxPaintDC dc(m_canvas);
    const wxSize size = m_canvas->GetClientSize();
    if (size.x <= 0 || size.y <= 0)
        return;
    dc.DrawBitmap(wxBitmap(RenderImage(size.x, size.y)), 0, 0);
}
