// Packs our browser extension while the application builds, the two ways browsers install it for
// good: `ostrel-extension-pack FOLDER KEY CRX XPI` writes CRX, the signed CRX3 file Chromium installs
// from /usr/share/chromium/extensions, and XPI, the add-on file Firefox installs from a file. Both
// hold the folder's files in a plain zip (stored, sorted by name, every time the same), and CRX's
// RSA signature (PKCS #1 v1.5) is deterministic too: the same sources give the same bytes. KEY is
// the private key whose public half is the "key" of the extension's manifest, so the id Chromium
// derives from the signed file is the one our host manifests allow. Exit status 1 with a line on
// stderr when a file cannot be read or written or the key does not sign.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(file), {}};
}

void writeFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    // Written beside and renamed, so a build stopped halfway never leaves half a file behind.
    const fs::path partial = path.string() + ".partial";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            throw std::runtime_error("cannot write " + partial.string());
        }
    }
    fs::rename(partial, path);
}

void putLE(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

std::uint32_t crc32(const std::string& bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (const char byte : bytes) {
        c = table[(c ^ static_cast<unsigned char>(byte)) & 0xff] ^ (c >> 8);
    }
    return c ^ 0xffffffffu;
}

// The folder's regular files as a zip archive: names relative to the folder with "/", sorted, each
// stored uncompressed and dated 1980-01-01 00:00, the earliest time a zip can say.
std::string zipOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().lexically_relative(folder).generic_string());
        }
    }
    if (names.empty()) {
        throw std::runtime_error(folder.string() + " holds no files");
    }
    std::sort(names.begin(), names.end());
    constexpr std::uint16_t version = 10; // 1.0: stored files, nothing newer needed
    constexpr std::uint16_t date = (0 << 9) | (1 << 5) | 1;
    std::string archive;
    std::string directory;
    for (const std::string& name : names) {
        const std::string data = readFile(folder / name);
        if (data.size() > 0xfffffff0u || archive.size() > 0xfffffff0u) {
            throw std::runtime_error("the extension is too large for a plain zip");
        }
        const std::uint32_t crc = crc32(data);
        const std::size_t offset = archive.size();
        putLE(archive, 0x04034b50, 4);
        putLE(archive, version, 2);
        putLE(archive, 0, 2); // flags
        putLE(archive, 0, 2); // stored
        putLE(archive, 0, 2); // time
        putLE(archive, date, 2);
        putLE(archive, crc, 4);
        putLE(archive, data.size(), 4);
        putLE(archive, data.size(), 4);
        putLE(archive, name.size(), 2);
        putLE(archive, 0, 2); // no extra field
        archive += name;
        archive += data;

        putLE(directory, 0x02014b50, 4);
        putLE(directory, version, 2); // made by: MS-DOS attributes, version 1.0
        putLE(directory, version, 2);
        putLE(directory, 0, 2);
        putLE(directory, 0, 2);
        putLE(directory, 0, 2);
        putLE(directory, date, 2);
        putLE(directory, crc, 4);
        putLE(directory, data.size(), 4);
        putLE(directory, data.size(), 4);
        putLE(directory, name.size(), 2);
        putLE(directory, 0, 2); // extra
        putLE(directory, 0, 2); // comment
        putLE(directory, 0, 2); // disk
        putLE(directory, 0, 2); // internal attributes
        putLE(directory, 0, 4); // external attributes
        putLE(directory, offset, 4);
        directory += name;
    }
    const std::size_t directoryOffset = archive.size();
    archive += directory;
    putLE(archive, 0x06054b50, 4);
    putLE(archive, 0, 2);
    putLE(archive, 0, 2);
    putLE(archive, names.size(), 2);
    putLE(archive, names.size(), 2);
    putLE(archive, directory.size(), 4);
    putLE(archive, directoryOffset, 4);
    putLE(archive, 0, 2);
    return archive;
}

// Protocol buffer wire format, the little the CRX3 header needs: length-delimited fields.
void putVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

std::string bytesField(std::uint32_t number, const std::string& bytes) {
    std::string out;
    putVarint(out, (static_cast<std::uint64_t>(number) << 3) | 2);
    putVarint(out, bytes.size());
    out += bytes;
    return out;
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct SignFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::unique_ptr<EVP_PKEY, KeyFree> readKey(const fs::path& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        throw std::runtime_error(path.string() + " holds no RSA private key");
    }
    return key;
}

std::string publicKeyDER(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    if (size <= 0) {
        throw std::runtime_error("the key's public half cannot be written");
    }
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
    OPENSSL_free(der);
    return bytes;
}

std::string sha256(const std::string& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return {reinterpret_cast<const char*>(digest.data()), size};
}

std::string sign(EVP_PKEY* key, const std::string& message) {
    std::unique_ptr<EVP_MD_CTX, SignFree> context(EVP_MD_CTX_new());
    std::size_t size = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        throw std::runtime_error("the key does not sign");
    }
    std::string signature(size, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
        throw std::runtime_error("the key does not sign");
    }
    signature.resize(size);
    return signature;
}

// A CRX3 file: "Cr24", format 3, the header's length and the header (CrxFileHeader: the RSA proof
// as field 2, the signed data, whose field 1 is the id's 16 bytes, as field 10000), then the zip.
// The proof signs "CRX3 SignedData", a zero byte, the signed data's length and the data, and the zip.
std::string crxOf(EVP_PKEY* key, const std::string& zip) {
    const std::string publicKey = publicKeyDER(key);
    const std::string signedData = bytesField(1, sha256(publicKey).substr(0, 16));
    std::string message("CRX3 SignedData", 15);
    message.push_back('\0');
    putLE(message, signedData.size(), 4);
    message += signedData;
    message += zip;
    const std::string proof = bytesField(1, publicKey) + bytesField(2, sign(key, message));
    const std::string header = bytesField(2, proof) + bytesField(10000, signedData);
    std::string crx = "Cr24";
    putLE(crx, 3, 4);
    putLE(crx, header.size(), 4);
    return crx + header + zip;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: ostrel-extension-pack FOLDER KEY CRX XPI\n";
        return 1;
    }
    try {
        const std::string zip = zipOf(argv[1]);
        const auto key = readKey(argv[2]);
        writeFile(argv[3], crxOf(key.get(), zip));
        writeFile(argv[4], zip);
    } catch (const std::exception& error) {
        std::cerr << "ostrel-extension-pack: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
