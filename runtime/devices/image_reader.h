// image_reader.h — one disc image served sector by sector, the way a CD drive sees it.
//
// `holvan_image::ImageReader` opens a CUE sheet with its data files, a CHD image, or one plain image
// file (raw 2352-byte or cooked 2048-byte sectors, told apart by the content), and offers one run of
// LBAs from 0 with a table of up to 99 tracks: the 2048 user-data bytes of any sector, the whole raw
// sector where the image stores it, the Mode 2 views, the ISO 9660 files of the disc, the subchannel
// Q frame of any LBA and a storage-independent identity of the whole image. Users: the CD-ROM
// controller's handle layer, disc identification, the TOC fingerprint, the boot-file reader, BIOS and
// disc verification, content digests and the mod runtime's effective disc; each owns its instance.
//
// Synchronous file reads on the calling thread; one instance serves one thread at a time. Nothing
// throws or logs: every failure is a false, 0 or empty result. Every file opened as image data must
// be a regular file (links followed); a FIFO, a device or a folder fails at once without being opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace holvan_image {

enum holvan_image_view : int {
    VIEW_USER_DATA = 0,    // the 2048 bytes of ReadSector
    VIEW_RAW = 1,          // raw bytes 0-2351
    VIEW_MODE2 = 2,        // raw bytes 16-2351, Mode 2 sectors only
    VIEW_MODE2_FORM2 = 3,  // raw bytes 24-2347, Mode 2 Form 2 sectors only
};

constexpr uint32_t kRawSectorBytes = 2352;
constexpr uint32_t kUserSectorBytes = 2048;

struct ImageTrack {
    int32_t number = 0;
    bool audio = false;
    uint32_t start_lba = 0;   // INDEX 01
    uint32_t pregap_lba = 0;  // where the pregap begins; start_lba when there is none
};

struct BinFile {
    std::string path;
    std::ifstream stream;
    uint32_t first_lba = 0;
    uint32_t sectors = 0;
    bool raw = false;  // 2352-byte sectors; otherwise 2048-byte user data
};

// A run of LBAs backed by consecutive file sectors, or by nothing (file -1: zero-filled gap).
struct BinSegment {
    uint32_t lba = 0;
    uint32_t count = 0;
    int32_t file = -1;
    uint32_t file_sector = 0;
};

struct ISOFileEntry {
    std::string name;  // without the ";1" version suffix
    uint32_t lba = 0;
    uint32_t size = 0;
    bool is_directory = false;
};

struct CHDState;  // the open CHD image (image_reader_chd.cpp)

// Paths given to and returned by the reader are UTF-8 text.
class ImageReader {
public:
    ImageReader();
    ~ImageReader();
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    // Closes whatever was open, then opens the image; false leaves the reader closed.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return opened; }

    uint32_t GetSectorCount() const;
    int TrackCount() const { return static_cast<int>(tracks.size()); }
    // Of the first track with that number; 0 / false when there is none.
    uint32_t TrackStartLBA(int track) const;
    uint32_t TrackPregapLBA(int track) const;
    bool TrackIsAudio(int track) const;
    // The segment holding `lba`; null when none, and always null for a CHD image.
    const BinSegment* SpanForLBA(uint32_t lba) const;

    bool ReadSector(uint32_t lba, uint8_t* buf);
    bool ReadRawSector(uint32_t lba, uint8_t* buf);
    bool ReadView(uint32_t lba, holvan_image_view view, uint8_t* buf, uint64_t buf_len);

    // Why the last Open of a CHD image, or the last read of a CHD sector, failed, as the end of a
    // sentence that starts with "The CHD image " ("is truncated: ...", "has a bad hunk (...)");
    // empty when there was no such failure. Other images leave it empty.
    const std::string& GetError() const { return error_; }

    std::string GetVolumeID() const { return volume_id; }
    std::string GetBinPath() const { return bin_path; }
    // Size in bytes in the high 32 bits, LBA in the low 32 bits.
    uint64_t GetRootDirectory() const { return (uint64_t(root_extent[1]) << 32) | root_extent[0]; }
    bool ParseVolumeDescriptor();

    // Whether the first data file of an image stores raw sectors, without opening a reader.
    static bool FirstFileIsRaw(const std::string& path, bool* raw);

    // ISO 9660 files (image_reader_iso.cpp): the root and one level of subdirectories.
    static uint32_t Read733(const uint8_t* field);
    static bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& out);
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& dir);
    bool FindFile(const std::string& path, ISOFileEntry& out);
    uint64_t ReadFile(const ISOFileEntry& entry, uint32_t offset, uint8_t* buf, uint64_t len);
    uint64_t ReadFile(const std::string& path, uint8_t* buf, uint64_t len);
    uint64_t GetFileSize(const std::string& path);

    // Subchannel Q and identity (image_reader_subq.cpp).
    bool ReadSubChannelQ(uint32_t lba, uint8_t* q, bool* valid) const;
    bool Identity(uint8_t* out);

private:
    bool open_chd(const std::filesystem::path& path);
    // The file and file sector behind `lba` (file null for a zero-filled run); false when no
    // segment holds it.
    bool locate(uint32_t lba, BinFile** file, uint64_t* sector);
    bool read_chd_raw(uint32_t lba, uint8_t* out, int* mode);
    const ImageTrack* find_track(int number) const;

    bool opened = false;
    std::string volume_id;
    std::string bin_path;
    uint32_t root_extent[2] = {0, 0};  // LBA, byte size
    std::vector<ImageTrack> tracks;
    std::vector<BinFile> files;
    std::vector<BinSegment> segments;
    uint32_t total_sectors = 0;
    std::unique_ptr<CHDState> chd;
    std::string error_;
};

}  // namespace holvan_image
