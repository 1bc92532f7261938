// The Windows program as Windows sees it: its resources read back through the system's own calls (version block,
// icon group, manifest), and its headers and imports read from the file.
// clang-format off
#include <windows.h>  // first: the other system headers build on it
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The resource types by number: the RT_* macros follow the character set the headers were set up for.
const LPCWSTR kIconType = MAKEINTRESOURCEW(3);        // RT_ICON
const LPCWSTR kIconGroupType = MAKEINTRESOURCEW(14);  // RT_GROUP_ICON
const LPCWSTR kManifestType = MAKEINTRESOURCEW(24);   // RT_MANIFEST

// The path is built from the running test's own executable, so the result does not depend on the
// working directory the tests are started from.
fs::path program_path() {
    std::wstring self(MAX_PATH, L'\0');
    // The call returns the number of characters written without the terminator, so the resize cuts
    // the buffer's padding off the path.
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return (fs::path(self).parent_path() / NIMBO_PROGRAM_FROM_TESTS).lexically_normal();
}

// Binary mode keeps line-end bytes as they are, which the offsets into the file depend on. A file
// that cannot be opened gives an empty string.
std::string read_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The copy lets a value be read at an unaligned offset. A value that would run past the end comes
// back as zeros: a DWORD at offset 10 of 12 bytes needs 14, so it reads as 0.
template <class T>
T read_at(const std::string& bytes, std::size_t offset) {
    T value{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = program_path();
        ASSERT_TRUE(fs::is_regular_file(path_)) << path_.string();
        // Loaded as data, the program's code does not run and its imports are not resolved, but
        // the resource calls accept the handle.
        module_ = ::LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << "LoadLibraryExW failed: " << ::GetLastError();
    }
    // GoogleTest runs this even after a failed assertion in SetUp, when there may be no module to
    // free.
    void TearDown() override {
        if (module_) ::FreeLibrary(module_);
    }

    // Returns a copy, since the locked bytes belong to the module and end with it. A resource that
    // is not there gives an empty string, which callers check before they read fields.
    std::string resource(LPCWSTR type, WORD id) {
        HRSRC found = ::FindResourceW(module_, MAKEINTRESOURCEW(id), type);
        if (!found) return {};
        HGLOBAL loaded = ::LoadResource(module_, found);
        auto* data = static_cast<const char*>(::LockResource(loaded));
        return data ? std::string(data, ::SizeofResource(module_, found)) : std::string();
    }

    // The key's 000004b0 is language 0 and code page 0x04b0, which is 1200, the same pair the
    // Translation check expects. The value points into the block and its length counts the
    // terminator, hence the minus one.
    std::wstring version_string(const std::vector<char>& block, const wchar_t* name) {
        std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
        wchar_t* value = nullptr;
        UINT length = 0;
        if (!::VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
            return L"(missing)";
        return std::wstring(value, length > 0 ? length - 1 : 0);
    }

    fs::path path_;
    HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, VersionBlockNamesTheProductAndVersion2070) {
    DWORD ignored = 0;
    DWORD size = ::GetFileVersionInfoSizeW(path_.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path_.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two version parts, high word first: 0x00020000 is 2.0 and 0x00070000 below
    // is 7.0, together 2.0.7.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00070000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00020000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00070000u);
    // Only the bits set in the mask are valid, so the others are left out of the comparison.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(version_string(block, L"FileDescription"), L"Nimbo Reminders");
    EXPECT_EQ(version_string(block, L"ProductName"), L"Nimbo Reminders");
    EXPECT_EQ(version_string(block, L"FileVersion"), L"2.0.7");
    EXPECT_EQ(version_string(block, L"ProductVersion"), L"2.0.7");
    EXPECT_EQ(version_string(block, L"CompanyName"), L"Nimbo Reminders developers");

    WORD* translation = nullptr;
    ASSERT_TRUE(
        ::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // This length is in bytes: four hold the one pair of WORDs read below.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0000);  // language neutral
    EXPECT_EQ(translation[1], 1200);    // Unicode
}

TEST_F(ProgramResources, IconGroup32512HoldsSixPngImagesFrom16To256) {
    std::string group = resource(kIconGroupType, 32512);
    ASSERT_GE(group.size(), 6u) << "no icon group 32512";
    EXPECT_EQ(read_at<WORD>(group, 2), 1);  // icons, not cursors
    const WORD count = read_at<WORD>(group, 4);
    // A 6-byte header is followed by 14 bytes for each image, so six images make 90 bytes. The
    // loop's offsets rely on this.
    ASSERT_EQ(group.size(), 6u + 14u * count);

    std::set<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 14 * i;
        // A side is stored in one byte, which cannot hold 256, so 0 stands for it.
        const int width = read_at<BYTE>(group, entry) == 0 ? 256 : read_at<BYTE>(group, entry);
        const int height = read_at<BYTE>(group, entry + 1) == 0 ? 256 : read_at<BYTE>(group, entry + 1);
        EXPECT_EQ(width, height);
        EXPECT_EQ(read_at<WORD>(group, entry + 6), 32) << width << " px";  // bits per pixel
        sizes.insert(width);

        // The entry holds only the number of the image's own icon resource. For the third image
        // the entry starts at 34 and that number is at 46.
        std::string image = resource(kIconType, read_at<WORD>(group, entry + 12));
        EXPECT_EQ(image.size(), read_at<DWORD>(group, entry + 8)) << width << " px";
        EXPECT_TRUE(image.starts_with("\x89PNG\r\n\x1a\n")) << width << " px is not stored as PNG";
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 256}));

    // What the shell and the window class load by the group's number.
    HICON icon = static_cast<HICON>(::LoadImageW(module_, MAKEINTRESOURCEW(32512), IMAGE_ICON, 32, 32, 0));
    EXPECT_NE(icon, nullptr);
    // The icon was loaded without LR_SHARED, so it belongs to the test.
    if (icon) ::DestroyIcon(icon);
}

TEST_F(ProgramResources, ManifestAsksForCommonControls6PerMonitorDpiAndWindows10) {
    std::string manifest = resource(kManifestType, 1);  // CREATEPROCESS_MANIFEST_RESOURCE_ID
    ASSERT_FALSE(manifest.empty()) << "no application manifest";
    // The parts are searched as plain text, so their order is free but quotes and spacing must
    // match exactly.
    for (const char* part :
         {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "type=\"win32\"",
          "processorArchitecture=\"*\"", "language=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", ">PerMonitorV2<",
          "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", ">UTF-8<"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

TEST_F(ProgramResources, IsAStrippedX64GuiProgramImportingSystemLibrariesOnly) {
    // These are the file's raw bytes, not a loaded image, so addresses from the headers must be
    // converted before use.
    const std::string bytes = read_bytes(path_);
    EXPECT_LT(bytes.size(), 5u * 1024 * 1024);
    ASSERT_EQ(read_at<WORD>(bytes, 0), IMAGE_DOS_SIGNATURE);
    const auto pe = read_at<LONG>(bytes, 0x3c);
    const auto nt = read_at<IMAGE_NT_HEADERS64>(bytes, static_cast<std::size_t>(pe));
    ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_EQ(nt.FileHeader.PointerToSymbolTable, 0u) << "symbols left in the program";

    // Map relative addresses to file offsets through the section table.
    const std::size_t sections = static_cast<std::size_t>(pe) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                 nt.FileHeader.SizeOfOptionalHeader;
    // With a section at address 0x2000 and file offset 0x600, address 0x2010 gives 0x610.
    auto file_offset = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
            auto section = read_at<IMAGE_SECTION_HEADER>(bytes, sections + i * sizeof(IMAGE_SECTION_HEADER));
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.Misc.VirtualSize)
                return rva - section.VirtualAddress + section.PointerToRawData;
        }
        // An address in no section maps to the end of the file, where read_at gives zeros.
        return bytes.size();
    };

    std::set<std::string> imported;
    const DWORD imports = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    ASSERT_NE(imports, 0u);
    // The import table is walked to its all-zero last entry. Reading past the end of the file
    // gives zeros too and also stops the loop.
    for (std::size_t at = file_offset(imports);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        auto descriptor = read_at<IMAGE_IMPORT_DESCRIPTOR>(bytes, at);
        if (descriptor.Name == 0) break;
        // The limit keeps the pointer within the string: at worst it meets the terminator and the
        // name is empty.
        std::string name(bytes.c_str() + std::min(file_offset(descriptor.Name), bytes.size()));
        // Import names vary in case, so KERNEL32.dll must become kernel32.dll to match the list.
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        imported.insert(name);
    }
    // A new system import of the program has to be added here in lower case.
    const std::set<std::string> system{"advapi32.dll", "bcrypt.dll",   "comctl32.dll", "crypt32.dll", "dwmapi.dll",
                                       "gdi32.dll",    "iphlpapi.dll", "kernel32.dll", "msvcrt.dll",  "ole32.dll",
                                       "oleaut32.dll", "secur32.dll",  "shell32.dll",  "shlwapi.dll", "user32.dll",
                                       "uxtheme.dll",  "version.dll",  "winhttp.dll",  "ws2_32.dll"};
    // Without this, an empty set of imports would pass the loop below.
    EXPECT_TRUE(imported.contains("kernel32.dll"));
    for (const auto& name : imported) EXPECT_TRUE(system.contains(name)) << name << " is not a system library";
}

}  // namespace
