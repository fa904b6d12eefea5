/*
 * Pairs each GDI resource taken with its return: a begun paint, a memory context or a loaded
 * bitmap is given back by the destructor of the object holding it. To draw a bitmap, its handle is
 * selected into a CMemoryDC, which then serves as the source of StretchBlt together with
 * CBitmap::Size. The CMemoryDC should go before the CBitmap, since a bitmap cannot be deleted
 * while it is selected into a context.
 */
#include "ui/framework/gdi.h"

#include <utility>

namespace torvik::ui::framework {

bool CDC::DrawIcon(int x, int y, HICON icon) const {
    // The leading :: picks the platform function; without it the name would find this member.
    return ::DrawIcon(m_dc, x, y, icon) != FALSE;
}

int CDC::SetBkMode(int mode) const {
    return ::SetBkMode(m_dc, mode);
}

int CDC::SetStretchBltMode(int mode) const {
    return ::SetStretchBltMode(m_dc, mode);
}

bool CDC::StretchBlt(const RECT& destination, const CDC& source, SIZE source_size) const {
    // The platform wants a width and a height, so edges at 10 and 110 become a width of 100.
    return ::StretchBlt(m_dc, destination.left, destination.top, destination.right - destination.left,
                        destination.bottom - destination.top, source.Handle(), 0, 0, source_size.cx,
                        source_size.cy, SRCCOPY) != FALSE;
}

CPaintDC::CPaintDC(HWND window) : m_window(window) {
    m_dc = BeginPaint(window, &m_paint);
}

CPaintDC::~CPaintDC() {
    EndPaint(m_window, &m_paint);
}

CMemoryDC::CMemoryDC(HDC compatible_with, HBITMAP selected) {
    m_dc = CreateCompatibleDC(compatible_with);
    if (m_dc != nullptr && selected != nullptr) {
        m_previous = SelectObject(m_dc, selected);
    }
}

CMemoryDC::~CMemoryDC() {
    if (m_dc == nullptr) {
        return;
    }
    // Selecting the earlier object back frees the caller's bitmap from the context before the
    // context is deleted.
    if (m_previous != nullptr) {
        SelectObject(m_dc, m_previous);
    }
    DeleteDC(m_dc);
}

CBitmap::~CBitmap() {
    Release();
}

CBitmap::CBitmap(CBitmap&& other) noexcept : m_bitmap(std::exchange(other.m_bitmap, nullptr)) {}

CBitmap& CBitmap::operator=(CBitmap&& other) noexcept {
    // Without this test a self-move would delete the bitmap it is meant to keep.
    if (this != &other) {
        Release();
        m_bitmap = std::exchange(other.m_bitmap, nullptr);
    }
    return *this;
}

bool CBitmap::LoadBitmap(UINT resource_id) {
    // The old bitmap goes first, so a failed load leaves the object empty.
    Release();
    m_bitmap = static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource_id), IMAGE_BITMAP, 0, 0, 0));
    return m_bitmap != nullptr;
}

void CBitmap::Release() {
    if (m_bitmap != nullptr) {
        DeleteObject(m_bitmap);
        m_bitmap = nullptr;
    }
}

SIZE CBitmap::Size() const {
    BITMAP description{};
    if (m_bitmap == nullptr || GetObjectA(m_bitmap, sizeof description, &description) == 0) {
        return SIZE{0, 0};
    }
    return SIZE{description.bmWidth, description.bmHeight};
}

SIZE LargeIconSize() {
    return SIZE{GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
}

HICON LoadSharedIcon(UINT resource_id) {
    const SIZE size = LargeIconSize();
    return static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource_id), IMAGE_ICON,
                                         size.cx, size.cy, LR_SHARED));
}

HBRUSH NullBrush() {
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

}  // namespace torvik::ui::framework
