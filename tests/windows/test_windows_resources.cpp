// Reads back the program's icon and manifest, linked into this test from the program's own .rc file.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

#pragma pack(push, 2)
// A group icon resource is this header followed directly by one entry for each image. The two-byte
// packing matters: it makes an entry 14 bytes, where default alignment would pad it to 16 and
// every entry after the first would be read from the wrong place.
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
struct GroupIconEntry {
    BYTE width;  // 0 stands for 256
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInResource;
    WORD id;
};
#pragma pack(pop)

// Copies a resource out of the running executable. A resource that cannot be found or loaded comes
// back as an empty string, so callers check for emptiness. The length comes from SizeofResource
// because the data may hold zero bytes.
std::string resourceBytes(const wchar_t* name, const wchar_t* type) {
    const HRSRC found = ::FindResourceW(nullptr, name, type);
    if (found == nullptr) return std::string();
    const HGLOBAL loaded = ::LoadResource(nullptr, found);
    const char* data = static_cast<const char*>(::LockResource(loaded));
    return data == nullptr ? std::string() : std::string(data, ::SizeofResource(nullptr, found));
}

TEST(WindowsResources, IconHoldsTheProgramImageAndStandardSizes) {
    const std::string group = resourceBytes(L"MAINICON", RT_GROUP_ICON);
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    const auto* header = reinterpret_cast<const GroupIconHeader*>(group.data());
    // The exact size check keeps the loop below inside the data: five images need 6 + 5 * 14 = 76
    // bytes.
    ASSERT_EQ(group.size(), sizeof(GroupIconHeader) + header->count * sizeof(GroupIconEntry));
    const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
    std::set<std::tuple<int, int, int>> sizes;
    for (WORD i = 0; i < header->count; ++i) {
        sizes.insert({entries[i].width == 0 ? 256 : entries[i].width,
                      entries[i].height == 0 ? 256 : entries[i].height, entries[i].bitCount});
    }
    // A set, so the order of the images in the group does not matter, but a missing or additional
    // size fails.
    EXPECT_EQ(sizes, (std::set<std::tuple<int, int, int>>{
                         {78, 70, 32}, {16, 16, 32}, {32, 32, 32}, {48, 48, 32}, {256, 256, 32}}));

    // The 78 by 70 image, as the system picks and builds it: transparent corners, an opaque middle.
    const int id = ::LookupIconIdFromDirectoryEx(reinterpret_cast<PBYTE>(const_cast<char*>(group.data())),
                                                 TRUE, 78, 70, LR_DEFAULTCOLOR);
    // The group holds only the directory; the pixels of each image are a separate RT_ICON resource
    // under the id found there.
    std::string image = resourceBytes(MAKEINTRESOURCEW(id), RT_ICON);
    ASSERT_FALSE(image.empty());
    const HICON icon =
        ::CreateIconFromResourceEx(reinterpret_cast<PBYTE>(image.data()), static_cast<DWORD>(image.size()),
                                   TRUE, 0x00030000, 78, 70, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    // GetIconInfo hands over copies of both bitmaps, which the caller must delete apart from the
    // icon.
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ASSERT_NE(::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, 78);
    EXPECT_EQ(bitmap.bmHeight, 70);
    EXPECT_EQ(bitmap.bmBitsPixel, 32);

    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = 78;
    format.bmiHeader.biHeight = -70;  // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a pixel, rows need no padding, so the pixel at column x of row y is at y * 78 +
    // x.
    std::vector<std::uint32_t> pixels(78 * 70);
    const HDC screen = ::GetDC(nullptr);
    EXPECT_EQ(::GetDIBits(screen, info.hbmColor, 0, 70, pixels.data(), &format, DIB_RGB_COLORS), 70);
    ::ReleaseDC(nullptr, screen);
    // The top byte of each pixel is its alpha: 0 is transparent, 255 opaque.
    EXPECT_EQ(pixels[0] >> 24, 0u) << "top-left corner";
    // Row 35, column 39, which is index 2769 of 5460.
    EXPECT_EQ(pixels[35 * 78 + 39] >> 24, 255u) << "middle";

    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);

    // Loading by name lets the system choose the image for its default icon size, instead of the
    // fixed 78 by 70 above.
    const HANDLE loaded =
        ::LoadImageW(::GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE);
    EXPECT_NE(loaded, nullptr);
    ::DestroyIcon(static_cast<HICON>(loaded));
}

TEST(WindowsResources, ManifestAsksForCommonControlsSixAsInvoker) {
    const std::string manifest = resourceBytes(CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    ASSERT_FALSE(manifest.empty());
    // The search is for literal text, so a change of attribute order, quotes or spacing in the
    // manifest fails here too.
    for (const char* wanted :
         {R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")", R"(processorArchitecture="*")",
          R"(language="*")", R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"}) {
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
    }
    for (const char* unwanted : {"dpiAware", "compatibility"}) {
        EXPECT_EQ(manifest.find(unwanted), std::string::npos) << unwanted;
    }

    // The system's own reader accepts it and finds the assembly it depends on.
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    ACTCTXW request{};
    request.cbSize = sizeof request;
    // The flags tell the system which optional fields are filled in: the module and the resource
    // name.
    request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = self;
    request.hModule = ::GetModuleHandleW(nullptr);
    request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    const HANDLE context = ::CreateActCtxW(&request);
    // Failure is INVALID_HANDLE_VALUE rather than null, hence the same test before the release.
    EXPECT_NE(context, INVALID_HANDLE_VALUE) << "error " << ::GetLastError();
    if (context != INVALID_HANDLE_VALUE) ::ReleaseActCtx(context);

    // This process started under the manifest, so the controls library comes from the side-by-side
    // store as version 6 (wine's copy reports 5.81 from DllGetVersion, so the path is what tells).
    const HMODULE controls = ::LoadLibraryW(L"comctl32.dll");
    // Must stop here on null: GetModuleFileNameW would then give the path of this test's own
    // executable.
    ASSERT_NE(controls, nullptr);
    wchar_t file[MAX_PATH] = {};
    ::GetModuleFileNameW(controls, file, MAX_PATH);
    std::wstring loaded = file;
    // The case of the path can vary, so it is lowered to match the lower-case texts below.
    for (wchar_t& c : loaded) c = static_cast<wchar_t>(::towlower(c));
    EXPECT_NE(loaded.find(L"\\winsxs\\"), std::wstring::npos)
        << "loaded from " << ::testing::PrintToString(loaded);
    // The text ends after "6.0." so that any build of version 6.0 matches.
    EXPECT_NE(loaded.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::wstring::npos);
}

}  // namespace
