// JPEG decoding and encoding through libjpeg, with errors turned into ImageIOException.
//
// libjpeg reports errors by calling error_exit, which must not return. Ours longjmps back to
// a setjmp inside a small step function that holds no C++ objects, so no destructor is ever
// skipped; the step reports failure and the C++ caller throws.
#include "app/JpegCodec.h"

#include "app/CodecSupport.h"
#include "app/ImageIOException.h"
#include "app/TagDirectory.h"
#include "base/RegionCopy.h"

#include <QCoreApplication>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <sys/mman.h>

// After jpeglib.h: which messages exist depends on its configuration.
#include <jerror.h>

namespace {

// A progressive file with more scans than this is refused: real files have a dozen, and a
// crafted one can make decoding take very long.
constexpr int kMaxScans = 1000;
constexpr size_t kExifHeaderSize = 6;
constexpr char kExifHeader[kExifHeaderSize] = { 'E', 'x', 'i', 'f', 0, 0 };
// Largest payload of one marker segment.
constexpr size_t kMaxMarkerPayload = 65533;

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int code;
};

[[noreturn]] void OnError(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    errors->code = cinfo->err->msg_code;
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings that mean the entropy-coded data is damaged or missing end the decode; the others
// (extra bytes between markers, unknown JFIF revisions and the like) are ignored.
void OnMessage(j_common_ptr cinfo, int level)
{
    if (level != -1)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
        OnError(cinfo);
    default:
        ++cinfo->err->num_warnings;
    }
}

void OnOutput(j_common_ptr) { }

void InstallErrorManager(ErrorManager& errors)
{
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = OnError;
    errors.pub.emit_message = OnMessage;
    errors.pub.output_message = OnOutput;
    errors.message[0] = '\0';
    errors.code = 0;
}

struct ScanLimit {
    jpeg_progress_mgr pub;
};

void OnProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > kMaxScans)
            ERREXIT(cinfo, JERR_NOT_COMPILED);
    }
}

// ---- Decoding

struct DecodeState {
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    bool created = false;
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    ScanLimit scanLimit;

    DecodeState() { std::memset(&cinfo, 0, sizeof cinfo); }
    ~DecodeState()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
        std::free(icc);
    }
};

bool ReadHeader(DecodeState* state, const uint8_t* data, unsigned long size)
{
    j_decompress_ptr cinfo = &state->cinfo;
    cinfo->err = &state->errors.pub;
    if (setjmp(state->errors.jump))
        return false;
    jpeg_create_decompress(cinfo);
    state->created = true;
    state->scanLimit.pub.progress_monitor = OnProgress;
    cinfo->progress = &state->scanLimit.pub;
    jpeg_mem_src(cinfo, data, size);
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    if (!jpeg_read_icc_profile(cinfo, &state->icc, &state->iccLength)) {
        state->icc = nullptr;
        state->iccLength = 0;
    }
    return true;
}

bool DecodeRows(DecodeState* state, QVImageBuffer& buffer)
{
    uint8_t* const pixels = buffer.data;
    const ptrdiff_t rowBytes = buffer.rowBytes;
    CodecSupport::DecodeRowFaulter faulter(buffer);
    j_decompress_ptr cinfo = &state->cinfo;
    if (setjmp(state->errors.jump))
        return false;
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    JSAMPROW rows[16];
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION count = std::min<JDIMENSION>(16, cinfo->output_height - cinfo->output_scanline);
        faulter.Reach(static_cast<int64_t>(cinfo->output_scanline) + count);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = pixels + static_cast<ptrdiff_t>(cinfo->output_scanline + i) * rowBytes;
        jpeg_read_scanlines(cinfo, rows, count);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

void ReadResolution(
    const jpeg_decompress_struct& cinfo, const TagDirectory& exif, ImageProperties& properties)
{
    if (cinfo.saw_JFIF_marker && (cinfo.density_unit == 1 || cinfo.density_unit == 2) && cinfo.X_density > 0
        && cinfo.Y_density > 0) {
        properties.xResolution = cinfo.X_density;
        properties.yResolution = cinfo.Y_density;
        properties.resolutionUnit = cinfo.density_unit == 1 ? 2 : 3;
        return;
    }
    const std::optional<double> x = exif.RationalValue(TagDirectory::kXResolution);
    const std::optional<double> y = exif.RationalValue(TagDirectory::kYResolution);
    if (x && y && *x > 0 && *y > 0) {
        properties.xResolution = *x;
        properties.yResolution = *y;
        properties.resolutionUnit = static_cast<int>(exif.Integer(TagDirectory::kResolutionUnit).value_or(2));
    }
}

QString Detail(const ErrorManager& errors)
{
    return QString::fromLocal8Bit(errors.message);
}

// ---- Encoding

struct DeviceDestination {
    jpeg_destination_mgr pub;
    QIODevice* device;
    JOCTET buffer[64 * 1024];
};

void InitDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<DeviceDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
}

// Writes all of it; a short write is tried again, so that a failure ends with the system's reason
// on the device.
bool WriteAll(QIODevice& device, const JOCTET* data, qint64 size)
{
    while (size > 0) {
        const qint64 written = device.write(reinterpret_cast<const char*>(data), size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// The device's own reason for a failed write, when it has one.
QString DeviceError(QIODevice& device)
{
    return CodecSupport::DeviceWriteFailure(device);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<DeviceDestination*>(cinfo->dest);
    const qint64 size = sizeof dest->buffer;
    if (!WriteAll(*dest->device, dest->buffer, size))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    InitDestination(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<DeviceDestination*>(cinfo->dest);
    const qint64 size = static_cast<qint64>(sizeof dest->buffer - dest->pub.free_in_buffer);
    if (size > 0 && !WriteAll(*dest->device, dest->buffer, size))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// The decoding of one canonical Huffman code (the bits and values of a DHT table): the largest
// code of each length (-1 where there is none) and where that length's values start.
struct HuffmanDecoding {
    std::array<int32_t, 17> maxCode {};
    std::array<int32_t, 17> valueOffset {};
    std::array<uint8_t, 256> values {};
};

bool MakeDecoding(const JHUFF_TBL& table, HuffmanDecoding& decoding)
{
    int32_t code = 0;
    int position = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = table.bits[length];
        if (position + count > 256)
            return false;
        decoding.valueOffset[length] = position - code;
        for (int i = 0; i < count; ++i, ++position)
            decoding.values[size_t(position)] = table.huffval[position];
        code += count;
        decoding.maxCode[length] = count > 0 ? code - 1 : -1;
        code <<= 1;
    }
    return true;
}

// Counts the Huffman symbols of the sample's scan per table, decoding its entropy-coded bytes as
// libjpeg writes them: the very symbols libjpeg's optimised coding counts in its first pass (the
// symbols follow from the quantised coefficients alone, whatever table codes them), without the
// buffer of every coefficient of the sample that its second pass would read. Serves as the
// sample's destination: it keeps nothing of what it is given but the counts.
struct SymbolCounter {
    jpeg_destination_mgr pub;
    JOCTET buffer[4096];
    j_compress_ptr cinfo = nullptr;
    std::array<std::array<int64_t, 256>, NUM_HUFF_TBLS> dcCounts {};
    std::array<std::array<int64_t, 256>, NUM_HUFF_TBLS> acCounts {};
    // Where the bytes are: the markers before the scan (the length bytes of a segment and the
    // bytes of it still to skip), the scan's coded data, or past its end.
    enum class Part { Markers, Scan, End };
    Part part = Part::Markers;
    int markerStep = 0; // 0: expects 0xFF, 1: the marker's code, 2 and 3: its length's bytes
    int marker = 0;
    int64_t skip = 0;
    bool afterFF = false;
    // Bits not yet decoded, the first in the highest of the count lowest bits.
    uint64_t bits = 0;
    int count = 0;
    // The scan's layout and the next symbol's place in it.
    bool laidOut = false;
    std::array<HuffmanDecoding, NUM_HUFF_TBLS> dc {};
    std::array<HuffmanDecoding, NUM_HUFF_TBLS> ac {};
    std::array<int, C_MAX_BLOCKS_IN_MCU> dcTable {};
    std::array<int, C_MAX_BLOCKS_IN_MCU> acTable {};
    int blocksInMcu = 0;
    int64_t mcus = 0;
    int64_t mcu = 0;
    int block = 0;
    int coefficient = 0;
    bool failed = false;
};

// Takes the scan's layout and tables from the compressor, which has set them up for its pass.
bool LayOut(SymbolCounter& counter)
{
    const j_compress_ptr cinfo = counter.cinfo;
    counter.blocksInMcu = cinfo->blocks_in_MCU;
    counter.mcus = int64_t(cinfo->MCUs_per_row) * int64_t(cinfo->MCU_rows_in_scan);
    if (counter.blocksInMcu <= 0 || counter.blocksInMcu > C_MAX_BLOCKS_IN_MCU)
        return false;
    for (int block = 0; block < counter.blocksInMcu; ++block) {
        const jpeg_component_info* component = cinfo->cur_comp_info[cinfo->MCU_membership[block]];
        const int dcTable = component->dc_tbl_no;
        const int acTable = component->ac_tbl_no;
        if (dcTable < 0 || dcTable >= NUM_HUFF_TBLS || acTable < 0 || acTable >= NUM_HUFF_TBLS
            || !cinfo->dc_huff_tbl_ptrs[dcTable] || !cinfo->ac_huff_tbl_ptrs[acTable])
            return false;
        counter.dcTable[size_t(block)] = dcTable;
        counter.acTable[size_t(block)] = acTable;
    }
    for (int table = 0; table < NUM_HUFF_TBLS; ++table) {
        if (cinfo->dc_huff_tbl_ptrs[table] && !MakeDecoding(*cinfo->dc_huff_tbl_ptrs[table], counter.dc[size_t(table)]))
            return false;
        if (cinfo->ac_huff_tbl_ptrs[table] && !MakeDecoding(*cinfo->ac_huff_tbl_ptrs[table], counter.ac[size_t(table)]))
            return false;
    }
    counter.laidOut = true;
    return true;
}

// The symbol the next bits code in decoding (at least 16 bits held), or -1 for none.
int DecodeSymbol(SymbolCounter& counter, const HuffmanDecoding& decoding)
{
    const auto look = static_cast<int32_t>((counter.bits >> (counter.count - 16)) & 0xFFFF);
    for (int length = 1; length <= 16; ++length) {
        const int32_t code = look >> (16 - length);
        if (code <= decoding.maxCode[length]) {
            counter.count -= length;
            return decoding.values[size_t(code + decoding.valueOffset[length])];
        }
    }
    return -1;
}

// Decodes symbols while at least 32 bits are held (a symbol and its extra bits take at most 32),
// counting each; false when the bits code no symbol or a block runs past its 64 coefficients.
bool DecodeHeld(SymbolCounter& counter)
{
    while (counter.count >= 32 && counter.mcu < counter.mcus) {
        const size_t block = size_t(counter.block);
        if (counter.coefficient == 0) {
            const int size = DecodeSymbol(counter, counter.dc[size_t(counter.dcTable[block])]);
            if (size < 0 || size > 15)
                return false;
            ++counter.dcCounts[size_t(counter.dcTable[block])][size_t(size)];
            counter.count -= size;
            counter.coefficient = 1;
        } else {
            const int symbol = DecodeSymbol(counter, counter.ac[size_t(counter.acTable[block])]);
            if (symbol < 0)
                return false;
            ++counter.acCounts[size_t(counter.acTable[block])][size_t(symbol)];
            const int run = symbol >> 4;
            const int size = symbol & 15;
            if (size > 0) {
                counter.coefficient += run + 1;
                counter.count -= size;
            } else if (run == 15) {
                counter.coefficient += 16;
            } else {
                counter.coefficient = 64; // end of block
            }
            if (counter.coefficient > 64)
                return false;
        }
        if (counter.coefficient == 64) {
            counter.coefficient = 0;
            if (++counter.block == counter.blocksInMcu) {
                counter.block = 0;
                ++counter.mcu;
            }
        }
    }
    return true;
}

// Takes the bytes written since the last call.
void CountBytes(SymbolCounter& counter, const JOCTET* data, size_t size)
{
    for (size_t i = 0; i < size && !counter.failed; ++i) {
        const int byte = data[i];
        switch (counter.part) {
        case SymbolCounter::Part::Markers:
            if (counter.skip > 0) {
                if (--counter.skip == 0 && counter.marker == 0xDA) {
                    counter.part = SymbolCounter::Part::Scan;
                    counter.failed = !LayOut(counter);
                }
                continue;
            }
            switch (counter.markerStep) {
            case 0:
                counter.failed = byte != 0xFF;
                counter.markerStep = 1;
                break;
            case 1:
                // Fill bytes before a marker's code; a marker of no length (the image's start).
                if (byte == 0xFF)
                    break;
                counter.marker = byte;
                counter.markerStep = byte == 0xD8 ? 0 : 2;
                break;
            case 2:
                counter.skip = int64_t(byte) << 8;
                counter.markerStep = 3;
                break;
            default:
                counter.skip = (counter.skip | byte) - 2;
                counter.markerStep = 0;
                counter.failed = counter.skip < 0 || (counter.skip == 0 && counter.marker == 0xDA);
                break;
            }
            break;
        case SymbolCounter::Part::Scan:
            if (counter.afterFF) {
                counter.afterFF = false;
                // A stuffed zero stands for a coded 0xFF; any other byte is the marker after the scan.
                if (byte != 0) {
                    counter.part = SymbolCounter::Part::End;
                    continue;
                }
                counter.bits = (counter.bits << 8) | 0xFF;
            } else if (byte == 0xFF) {
                counter.afterFF = true;
                continue;
            } else {
                counter.bits = (counter.bits << 8) | uint64_t(byte);
            }
            // Past the last block, only the bits that fill the last byte.
            if (counter.mcu == counter.mcus)
                continue;
            counter.count += 8;
            if (counter.count > 56)
                counter.failed = !DecodeHeld(counter);
            break;
        case SymbolCounter::Part::End:
            break;
        }
    }
}

// Decodes what the scan's last bytes hold: false unless every block of the scan was read from
// the scan's own bits (the padding that lets the last symbols be read is never reached).
bool FinishCounting(SymbolCounter& counter)
{
    if (counter.failed || !counter.laidOut)
        return false;
    int padding = 0;
    while (counter.mcu < counter.mcus) {
        if (counter.count < padding)
            return false;
        while (counter.count < 32) {
            counter.bits = (counter.bits << 8) | 0xFF;
            counter.count += 8;
            padding += 8;
        }
        if (!DecodeHeld(counter))
            return false;
    }
    return counter.count >= padding;
}

void StartCounting(j_compress_ptr cinfo)
{
    auto* counter = reinterpret_cast<SymbolCounter*>(cinfo->dest);
    counter->pub.next_output_byte = counter->buffer;
    counter->pub.free_in_buffer = sizeof counter->buffer;
}

boolean CountFullBuffer(j_compress_ptr cinfo)
{
    auto* counter = reinterpret_cast<SymbolCounter*>(cinfo->dest);
    CountBytes(*counter, counter->buffer, sizeof counter->buffer);
    StartCounting(cinfo);
    return TRUE;
}

void CountLastBytes(j_compress_ptr cinfo)
{
    auto* counter = reinterpret_cast<SymbolCounter*>(cinfo->dest);
    CountBytes(*counter, counter->buffer, sizeof counter->buffer - counter->pub.free_in_buffer);
}

// Bytes mapped for themselves, so that releasing them gives them back to the system at once: a
// heap block as large, freed, may stay with the arena of the thread that freed it (a thread's
// arena gives back only the pages of its free blocks that lie inside its heap, never its top).
class MappedBytes {
public:
    // size bytes, all zero (none when size is 0); throws std::bad_alloc when they cannot be mapped.
    explicit MappedBytes(size_t size)
        : bytes(size)
    {
        if (size == 0)
            return;
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            throw std::bad_alloc();
        data = static_cast<uint8_t*>(memory);
    }
    ~MappedBytes() { Release(); }
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    uint8_t* Data() const { return data; }
    void Release()
    {
        if (data)
            munmap(data, bytes);
        data = nullptr;
    }

private:
    size_t bytes = 0;
    uint8_t* data = nullptr;
};

struct EncodeState {
    jpeg_compress_struct cinfo;
    // Encodes the image's first rows, whose symbols the counter counts, to learn the tables for
    // the file.
    jpeg_compress_struct sample;
    ErrorManager errors;
    DeviceDestination destination;
    SymbolCounter counter;
    bool created = false;
    bool sampleCreated = false;
    // The image's rows never became final.
    bool unfinished = false;

    EncodeState()
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&sample, 0, sizeof sample);
    }
    ~EncodeState()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
        if (sampleCreated)
            jpeg_destroy_compress(&sample);
    }
};

struct EncodeJob {
    const QVImageBuffer* image;
    int quality;
    int densityUnit; // JFIF: 0 none, 1 per inch, 2 per centimetre
    UINT16 xDensity;
    UINT16 yDensity;
    const JOCTET* exif; // with its "Exif\0\0" header
    unsigned int exifLength;
    const JOCTET* icc;
    unsigned int iccLength;
    uint8_t* scratchRow; // width × 3 bytes, for 16-bit images
    const RowWait* waitForRows; // may be empty
    // The sample's rows as 8-bit RGB (sampleRows × width × 3 bytes), kept for the main pass once
    // copied: a writer may let go of the image's rows once they are asked past (RowWait). Null
    // when the image is whole already.
    uint8_t* sampleCopy;
    int sampleRows;
    // Whether the copy is made (the encode sets it once the copy is made).
    mutable bool sampleCopied;
    // What holds the copy, given back once the file's pass is past the sample.
    MappedBytes* sampleCopyOwner;
};

// Gives the sample's copy back to the system: the file's pass reads the image's own rows from
// there on.
void ReleaseSampleCopy(const EncodeJob* job)
{
    job->sampleCopied = false;
    job->sampleCopyOwner->Release();
}

// Whether rows [0, rows) may be read; false when they never will be final.
bool RowsFinal(const EncodeJob* job, int rows, int& readyRows)
{
    if (rows <= readyRows)
        return true;
    readyRows = (*job->waitForRows)(rows);
    return readyRows >= rows;
}

// Rows of the image's top whose statistics choose the file's Huffman tables.
constexpr int kSampleRows = 256;

// The compressor settings both encodes share.
void SetUpCompressor(j_compress_ptr cinfo, const EncodeJob* job, JDIMENSION height)
{
    const QVImageBuffer& image = *job->image;
    cinfo->image_width = static_cast<JDIMENSION>(image.bounds.Width());
    cinfo->image_height = height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job->quality, TRUE);
}

// Row y of the image as 8-bit RGB (in job's scratch row for a 16-bit image; a sample row from
// its copy once made).
JSAMPROW RowOf(const EncodeJob* job, JDIMENSION y)
{
    const QVImageBuffer& image = *job->image;
    if (job->sampleCopied && static_cast<int>(y) < job->sampleRows)
        return job->sampleCopy + static_cast<size_t>(y) * static_cast<size_t>(image.bounds.Width()) * 3;
    const uint8_t* source = image.data + static_cast<ptrdiff_t>(y) * image.rowBytes;
    if (image.bytesPerSample != 2)
        return const_cast<JSAMPROW>(source);
    const auto* samples = reinterpret_cast<const uint16_t*>(source);
    const int count = image.bounds.Width() * 3;
    for (int i = 0; i < count; ++i)
        job->scratchRow[i] = QVImageUtils::SixteenBitToByte(samples[i]);
    return job->scratchRow;
}

// Code lengths of an optimal prefix code for freq over the symbols 0..255, none longer than 16
// bits and none made of ones only, as the bits and values of a DHT table. A symbol of frequency
// 0 gets no code.
void BuildHuffmanTable(const std::array<int64_t, 256>& frequencies, JHUFF_TBL& table)
{
    constexpr int kSymbols = 257; // the last one reserves the all-ones code
    std::array<int64_t, kSymbols> freq {};
    std::copy(frequencies.begin(), frequencies.end(), freq.begin());
    freq[256] = 1;
    std::array<int, kSymbols> codeSize {};
    std::array<int, kSymbols> next;
    next.fill(-1);
    for (;;) {
        // The two least frequent live symbols, preferring higher indices on ties.
        int c1 = -1;
        int c2 = -1;
        for (int i = 0; i < kSymbols; ++i) {
            if (freq[i] == 0)
                continue;
            if (c1 < 0 || freq[i] <= freq[c1]) {
                c2 = c1;
                c1 = i;
            } else if (c2 < 0 || freq[i] <= freq[c2]) {
                c2 = i;
            }
        }
        if (c2 < 0)
            break;
        freq[c1] += freq[c2];
        freq[c2] = 0;
        for (int i = c1;; i = next[i]) {
            ++codeSize[i];
            if (next[i] < 0) {
                next[i] = c2;
                break;
            }
        }
        for (int i = c2; i >= 0; i = next[i])
            ++codeSize[i];
    }
    // A code is at most kSymbols - 1 bits long.
    std::array<int, kSymbols> bits {};
    for (int i = 0; i < kSymbols; ++i)
        if (codeSize[i] > 0)
            ++bits[codeSize[i]];
    // Codes longer than 16 bits move up the tree in pairs.
    for (int length = kSymbols - 1; length > 16; --length) {
        while (bits[length] > 0) {
            int shorter = length - 2;
            while (bits[shorter] == 0)
                --shorter;
            bits[length] -= 2;
            ++bits[length - 1];
            bits[shorter + 1] += 2;
            --bits[shorter];
        }
    }
    // The reserved symbol takes one of the longest codes, which then goes unused.
    int longest = 16;
    while (bits[longest] == 0)
        --longest;
    --bits[longest];
    std::memset(&table, 0, sizeof table);
    for (int length = 1; length <= 16; ++length)
        table.bits[length] = static_cast<UINT8>(bits[length]);
    // Symbols in order of their (unadjusted) code length, which the adjusted counts then cut.
    int position = 0;
    for (int length = 1; length < kSymbols; ++length)
        for (int symbol = 0; symbol < 256; ++symbol)
            if (codeSize[symbol] == length)
                table.huffval[position++] = static_cast<UINT8>(symbol);
}

// Adds weight × 2^-length for each symbol of table: the symbol frequencies a code of those
// lengths is optimal for.
void AddCodeFrequencies(const JHUFF_TBL& table, int weight, std::array<int64_t, 256>& frequencies)
{
    int position = 0;
    for (int length = 1; length <= 16; ++length)
        for (int i = 0; i < table.bits[length] && position < 256; ++i)
            frequencies[table.huffval[position++]] += int64_t(weight) << (40 - length);
}

// The table for the file: mostly what the sample learnt, with a quarter of the standard table
// mixed in. The standard table codes every symbol, so rows unlike the sample (a busy scene below
// a clear sky) still find codes at most about two bits longer than its own, while the symbols
// the sample used lose less than half a bit. Symbols neither table knows get the longest codes.
// (On enlarged photographs the mixed tables also code the whole image better than the sample's.)
void MixTables(const JHUFF_TBL& learned, const JHUFF_TBL& standard, bool ac, JHUFF_TBL& table)
{
    std::array<int64_t, 256> frequencies {};
    if (ac) {
        frequencies[0x00] = 1;
        frequencies[0xf0] = 1;
        for (int run = 0; run < 16; ++run)
            for (int size = 1; size <= 10; ++size)
                frequencies[(run << 4) | size] = 1;
    } else {
        for (int size = 0; size <= 11; ++size)
            frequencies[size] = 1;
    }
    AddCodeFrequencies(learned, 3, frequencies);
    AddCodeFrequencies(standard, 1, frequencies);
    BuildHuffmanTable(frequencies, table);
}

// The table libjpeg's optimised coding would build from a table's symbol counts: false for a
// table that codes nothing.
bool OptimalTable(const std::array<int64_t, 256>& counts, JHUFF_TBL& table)
{
    if (std::all_of(counts.begin(), counts.end(), [](int64_t count) { return count == 0; }))
        return false;
    BuildHuffmanTable(counts, table);
    return true;
}

// Encodes the image's first rows and installs in cinfo the tables that coding them optimally
// takes, mixed with the standard ones (MixTables): the image's top mostly stands for the rest far
// better than the standard tables alone, and the file can still be written as its rows come. The
// rows are coded with the standard tables, and their symbols counted as they go (SymbolCounter):
// the tables so learnt are the ones libjpeg's optimised coding of the rows would choose, without
// its buffer of every coefficient of them.
bool LearnTables(EncodeState* state, const EncodeJob* job, JDIMENSION rows)
{
    j_compress_ptr sample = &state->sample;
    sample->err = &state->errors.pub;
    jpeg_create_compress(sample);
    state->sampleCreated = true;
    SymbolCounter& counter = state->counter;
    counter.cinfo = sample;
    counter.pub.init_destination = StartCounting;
    counter.pub.empty_output_buffer = CountFullBuffer;
    counter.pub.term_destination = CountLastBytes;
    sample->dest = &counter.pub;
    SetUpCompressor(sample, job, rows);
    sample->optimize_coding = FALSE;
    jpeg_start_compress(sample, TRUE);
    while (sample->next_scanline < sample->image_height) {
        JSAMPROW row = RowOf(job, sample->next_scanline);
        jpeg_write_scanlines(sample, &row, 1);
    }
    jpeg_finish_compress(sample);
    // The compressor's buffers go back to the heap for the file's compressor, which takes as
    // much next.
    jpeg_destroy_compress(sample);
    state->sampleCreated = false;
    if (!FinishCounting(counter))
        return false;
    j_compress_ptr cinfo = &state->cinfo;
    for (int i = 0; i < 2; ++i) {
        JHUFF_TBL learnedDc;
        JHUFF_TBL learnedAc;
        if (!cinfo->dc_huff_tbl_ptrs[i] || !cinfo->ac_huff_tbl_ptrs[i]
            || !OptimalTable(counter.dcCounts[size_t(i)], learnedDc)
            || !OptimalTable(counter.acCounts[size_t(i)], learnedAc))
            return false;
        const JHUFF_TBL standardDc = *cinfo->dc_huff_tbl_ptrs[i];
        const JHUFF_TBL standardAc = *cinfo->ac_huff_tbl_ptrs[i];
        MixTables(learnedDc, standardDc, false, *cinfo->dc_huff_tbl_ptrs[i]);
        MixTables(learnedAc, standardAc, true, *cinfo->ac_huff_tbl_ptrs[i]);
    }
    return true;
}

bool Encode(EncodeState* state, const EncodeJob* job)
{
    j_compress_ptr cinfo = &state->cinfo;
    cinfo->err = &state->errors.pub;
    if (setjmp(state->errors.jump))
        return false;
    jpeg_create_compress(cinfo);
    state->created = true;
    state->destination.pub.init_destination = InitDestination;
    state->destination.pub.empty_output_buffer = EmptyOutputBuffer;
    state->destination.pub.term_destination = TermDestination;
    cinfo->dest = &state->destination.pub;

    const QVImageBuffer& image = *job->image;
    const auto height = static_cast<JDIMENSION>(image.bounds.Height());
    SetUpCompressor(cinfo, job, height);
    // Fixed Huffman tables (LearnTables), one sequential scan: libjpeg then codes each band of
    // rows as it arrives and holds no coefficients of the whole image, which tables optimised
    // over everything (a second pass) or a progressive file would need. On enlarged photographs
    // the file is about 2 % larger than with such tables.
    cinfo->optimize_coding = FALSE;
    cinfo->write_JFIF_header = TRUE;
    cinfo->density_unit = static_cast<UINT8>(job->densityUnit);
    cinfo->X_density = job->xDensity;
    cinfo->Y_density = job->yDensity;
    int readyRows = *job->waitForRows ? 0 : image.bounds.Height();
    const int sampleRows = std::min<int>(kSampleRows, image.bounds.Height());
    // The sample is read twice, by the tables' pass and by the file's, and a writer may let go of
    // the rows it has been asked past (RowWait): each is copied as it is asked for, and read from
    // the copy from then on.
    const size_t copyRowBytes = static_cast<size_t>(image.bounds.Width()) * 3;
    for (int y = 0; y < sampleRows; ++y) {
        if (!RowsFinal(job, y + 1, readyRows)) {
            state->unfinished = true;
            return false;
        }
        if (job->sampleCopy)
            std::memcpy(job->sampleCopy + static_cast<size_t>(y) * copyRowBytes, RowOf(job, static_cast<JDIMENSION>(y)),
                copyRowBytes);
    }
    job->sampleCopied = job->sampleCopy != nullptr;
    LearnTables(state, job, static_cast<JDIMENSION>(sampleRows));
    jpeg_start_compress(cinfo, TRUE);
    if (job->exif)
        jpeg_write_marker(cinfo, JPEG_APP0 + 1, job->exif, job->exifLength);
    if (job->icc)
        jpeg_write_icc_profile(cinfo, job->icc, job->iccLength);

    while (cinfo->next_scanline < cinfo->image_height) {
        if (!RowsFinal(job, static_cast<int>(cinfo->next_scanline) + 1, readyRows)) {
            state->unfinished = true;
            return false;
        }
        // libjpeg has taken every row it was handed into its own buffers: once the file's pass
        // is past the sample, the copy is read no more.
        if (job->sampleCopied && static_cast<int>(cinfo->next_scanline) >= job->sampleRows)
            ReleaseSampleCopy(job);
        JSAMPROW row = RowOf(job, cinfo->next_scanline);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

UINT16 DensityValue(double v)
{
    return static_cast<UINT16>(std::clamp(std::lround(v), 1L, 65535L));
}

} // namespace

DecodedImage DecodeJpeg(const uint8_t* data, size_t size, const DecodeLimits& limits)
{
    DecodeState state;
    InstallErrorManager(state.errors);
    if (size > static_cast<size_t>(std::numeric_limits<unsigned long>::max()) || !data)
        throw ImageIOException::CannotReadProperties(QStringLiteral("no data"));
    if (!ReadHeader(&state, data, static_cast<unsigned long>(size))) {
        // The frame's precision is read before it is refused; one outside what a JPEG frame may
        // say (2 to 16 bits) is damage, not a depth.
        const int precision = state.cinfo.data_precision;
        if (state.errors.code == JERR_BAD_PRECISION && precision >= 2 && precision <= 16)
            throw ImageIOException::UnsupportedJpegDepth(precision);
        throw ImageIOException::CannotReadProperties(Detail(state.errors));
    }
    const jpeg_decompress_struct& cinfo = state.cinfo;
    // Grey, CMYK and YCCK files are not RGB images; the two a user meets are named.
    if (cinfo.num_components != 3
        || (cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_RGB)) {
        const QString detail = QStringLiteral("JPEG colour space is not RGB");
        if (cinfo.jpeg_color_space == JCS_GRAYSCALE || cinfo.num_components == 1)
            throw ImageIOException::NotRgb(QCoreApplication::translate("ImageIO", "a grayscale JPEG"), detail);
        if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
            throw ImageIOException::NotRgb(QCoreApplication::translate("ImageIO", "a CMYK JPEG"), detail);
        throw ImageIOException(ImageIOException::kUnsupportedFormat, detail);
    }

    DecodedImage result;
    ImageProperties& properties = result.properties;
    // Taken before the rows: finishing the decompression frees the saved markers.
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && properties.exif.isEmpty()
            && marker->data_length > kExifHeaderSize
            && std::memcmp(marker->data, kExifHeader, kExifHeaderSize) == 0) {
            properties.exif = QByteArray(reinterpret_cast<const char*>(marker->data) + kExifHeaderSize,
                static_cast<int>(marker->data_length - kExifHeaderSize));
        }
    }
    result.pixels = CodecSupport::AllocateRgb(cinfo.image_width, cinfo.image_height, 1, limits);
    if (!DecodeRows(&state, *result.pixels))
        throw ImageIOException::CannotDecode(Detail(state.errors));
    if (state.icc && state.iccLength > 0)
        properties.iccProfile
            = QByteArray(reinterpret_cast<const char*>(state.icc), static_cast<int>(state.iccLength));

    TagDirectory exif;
    if (!properties.exif.isEmpty()) {
        TagDirectory::Parse(reinterpret_cast<const uint8_t*>(properties.exif.constData()),
            static_cast<size_t>(properties.exif.size()), exif);
    }
    properties.orientation
        = CodecSupport::ValidOrientation(exif.Integer(TagDirectory::kOrientation).value_or(1));
    ReadResolution(cinfo, exif, properties);
    return result;
}

static_assert(kMaxJpegSide == JPEG_MAX_DIMENSION, "the codec library's limit on a side");

QString JpegSizeRefusal(int width, int height)
{
    if (width <= kMaxJpegSide && height <= kMaxJpegSide)
        return QString();
    return QCoreApplication::translate("ImageIO",
        "The result is too large for JPEG: %1 x %2 pixels, and a JPEG file holds at most %3 pixels a side.")
        .arg(width)
        .arg(height)
        .arg(kMaxJpegSide);
}

void EncodeJpeg(const QVImageBuffer& image, const ImageProperties& properties, int quality, QIODevice& device,
    const RowWait& waitForRows)
{
    const int width = image.bounds.Width();
    const int height = image.bounds.Height();
    if (!image.data || image.channels != 3 || (image.bytesPerSample != 1 && image.bytesPerSample != 2)
        || image.pixelBytes != 3 * image.bytesPerSample || width <= 0 || height <= 0)
        throw ImageIOException(
            ImageIOException::kWriteFailed, QStringLiteral("not an RGB image of 8 or 16 bits"));
    const QString tooLarge = JpegSizeRefusal(width, height);
    if (!tooLarge.isEmpty())
        throw ImageIOException(ImageIOException::kWriteFailed, tooLarge);

    EncodeJob job {};
    job.image = &image;
    job.quality = std::clamp(quality, 1, 100);
    if (properties.xResolution > 0 && properties.yResolution > 0
        && (properties.resolutionUnit == 2 || properties.resolutionUnit == 3)) {
        job.densityUnit = properties.resolutionUnit == 2 ? 1 : 2;
        job.xDensity = DensityValue(properties.xResolution);
        job.yDensity = DensityValue(properties.yResolution);
    } else {
        job.densityUnit = 0;
        job.xDensity = 1;
        job.yDensity = 1;
    }
    QByteArray exif;
    if (!properties.exif.isEmpty()
        && static_cast<size_t>(properties.exif.size()) + kExifHeaderSize <= kMaxMarkerPayload) {
        exif = QByteArray(kExifHeader, kExifHeaderSize) + properties.exif;
        job.exif = reinterpret_cast<const JOCTET*>(exif.constData());
        job.exifLength = static_cast<unsigned int>(exif.size());
    }
    if (!properties.iccProfile.isEmpty()) {
        job.icc = reinterpret_cast<const JOCTET*>(properties.iccProfile.constData());
        job.iccLength = static_cast<unsigned int>(properties.iccProfile.size());
    }
    std::vector<uint8_t> scratch(image.bytesPerSample == 2 ? static_cast<size_t>(width) * 3 : 0);
    job.scratchRow = scratch.data();
    job.waitForRows = &waitForRows;
    MappedBytes sampleCopy(
        waitForRows ? static_cast<size_t>(std::min(kSampleRows, height)) * static_cast<size_t>(width) * 3 : 0);
    job.sampleCopy = sampleCopy.Data();
    job.sampleRows = std::min(kSampleRows, height);
    job.sampleCopyOwner = &sampleCopy;

    EncodeState state;
    InstallErrorManager(state.errors);
    state.destination.device = &device;
    if (!Encode(&state, &job)) {
        // A failed write has the device's reason ("No space left on device"), not libjpeg's guess.
        const QString reason = state.unfinished           ? QStringLiteral("the image was not finished")
            : state.errors.code == JERR_FILE_WRITE && !DeviceError(device).isEmpty() ? DeviceError(device)
                                                                                     : Detail(state.errors);
        throw ImageIOException(ImageIOException::kWriteFailed, reason);
    }
}
