// Painting helpers: each owns exactly one GDI object or one begun paint and gives it back when it goes.
#pragma once

#include "ui/framework/win32.h"

namespace torvik::ui::framework {

// BeginPaint .. EndPaint for one WM_PAINT.
class CPaintDC {
  public:
    explicit CPaintDC(HWND window);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC Handle() const { return m_paint.hdc; }

  private:
    HWND m_window;
    PAINTSTRUCT m_paint{};
};

// An owned bitmap, loaded from the program's resources.
class CBitmap {
  public:
    CBitmap() = default;
    ~CBitmap();
    CBitmap(CBitmap&& other) noexcept;
    CBitmap& operator=(CBitmap&& other) noexcept;
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // Releases what it held and loads bitmap `resource_id`; false when there is no such bitmap.
    bool LoadBitmap(UINT resource_id);
    void Release();
    HBITMAP Handle() const { return m_bitmap; }
    SIZE Size() const;  // in pixels; 0 x 0 when empty

  private:
    HBITMAP m_bitmap = nullptr;
};

// A memory device context compatible with another, with one bitmap selected into it; the previous
// selection is restored and the context deleted when it goes.
class CMemoryDC {
  public:
    CMemoryDC(HDC compatible_with, HBITMAP selected);
    ~CMemoryDC();
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    HDC Handle() const { return m_dc; }

  private:
    HDC m_dc;
    HGDIOBJ m_previous = nullptr;
};

}  // namespace torvik::ui::framework
