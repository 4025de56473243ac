// ImageBank: pictures made in code (peg art, textures) or loaded, shared by id.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrik::engine {

// Straight (not premultiplied) RGBA pixels, row by row, 4 bytes a pixel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Owns the pixels; renderers keep their own textures and rebuild one when its image's
// version changes. Ids are small integers handed out in order, so a draw list stays the same
// from run to run.
class ImageBank {
public:
    // Adds an image under a name and returns its id; the same name replaces the pixels and
    // keeps the id.
    int put(const std::string& name, Image image);
    // The id of a named image, or -1.
    int find(const std::string& name) const;

    const Image* get(int id) const;
    std::uint32_t version(int id) const;
    int size() const { return static_cast<int>(m_images.size()); }

private:
    struct Entry {
        Image image;
        std::uint32_t version = 0;
    };
    std::vector<Entry> m_images;
    std::unordered_map<std::string, int> m_ids;
};

}  // namespace tavrik::engine
