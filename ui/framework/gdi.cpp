#include "ui/framework/gdi.h"

#include <utility>

namespace torvik::ui::framework {

CPaintDC::CPaintDC(HWND window) : m_window(window) {
    BeginPaint(window, &m_paint);
}

CPaintDC::~CPaintDC() {
    EndPaint(m_window, &m_paint);
}

CBitmap::~CBitmap() {
    Release();
}

CBitmap::CBitmap(CBitmap&& other) noexcept : m_bitmap(std::exchange(other.m_bitmap, nullptr)) {}

CBitmap& CBitmap::operator=(CBitmap&& other) noexcept {
    if (this != &other) {
        Release();
        m_bitmap = std::exchange(other.m_bitmap, nullptr);
    }
    return *this;
}

bool CBitmap::LoadBitmap(UINT resource_id) {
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

CMemoryDC::CMemoryDC(HDC compatible_with, HBITMAP selected) : m_dc(CreateCompatibleDC(compatible_with)) {
    if (m_dc != nullptr && selected != nullptr) {
        m_previous = SelectObject(m_dc, selected);
    }
}

CMemoryDC::~CMemoryDC() {
    if (m_dc == nullptr) {
        return;
    }
    if (m_previous != nullptr) {
        SelectObject(m_dc, m_previous);
    }
    DeleteDC(m_dc);
}

}  // namespace torvik::ui::framework
