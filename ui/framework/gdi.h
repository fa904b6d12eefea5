// Painting helpers: a device context's drawing calls as typed methods, and owners of exactly one GDI
// object or one begun paint that give it back when they go.
#pragma once

#include "ui/framework/win32.h"

namespace torvik::ui::framework {

// A device context in use; it does not own the context.
class CDC {
  public:
    explicit CDC(HDC dc) : m_dc(dc) {}
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC Handle() const { return m_dc; }

    bool DrawIcon(int x, int y, HICON icon) const;
    int SetBkMode(int mode) const;          // the previous mode, or 0
    int SetStretchBltMode(int mode) const;  // the previous mode, or 0
    // All `source_size` pixels of `source` (from its origin) stretched over `destination`, copied as they
    // are.
    bool StretchBlt(const RECT& destination, const CDC& source, SIZE source_size) const;

  protected:
    CDC() = default;
    HDC m_dc = nullptr;
};

// BeginPaint .. EndPaint for one WM_PAINT.
class CPaintDC : public CDC {
  public:
    explicit CPaintDC(HWND window);
    ~CPaintDC();

  private:
    HWND m_window;
    PAINTSTRUCT m_paint{};
};

// A memory device context compatible with another, with one bitmap selected into it; the previous
// selection is restored and the context deleted when it goes.
class CMemoryDC : public CDC {
  public:
    CMemoryDC(HDC compatible_with, HBITMAP selected);
    ~CMemoryDC();

  private:
    HGDIOBJ m_previous = nullptr;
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

// The size of a large icon, in pixels.
SIZE LargeIconSize();

// Icon `resource_id` of the program's resources at the large icon size, or null. The system shares it and
// frees it: it is never destroyed.
HICON LoadSharedIcon(UINT resource_id);

// The stock brush that paints nothing.
HBRUSH NullBrush();

}  // namespace torvik::ui::framework
