// The image bank.
#include "engine/image_bank.h"

#include <utility>

namespace tavrik::engine {

// Keeps images in a vector whose index is the id, with a map from name to index. Putting a known
// name swaps the pixels and raises the version, which is how holders of the id learn of the
// change; a new name is appended at version 1.
int ImageBank::put(const std::string& name, Image image) {
    auto it = m_ids.find(name);
    if (it != m_ids.end()) {
        Entry& e = m_images[static_cast<std::size_t>(it->second)];
        e.image = std::move(image);
        ++e.version;
        return it->second;
    }
    const int id = static_cast<int>(m_images.size());
    m_images.push_back(Entry{std::move(image), 1});
    m_ids.emplace(name, id);
    return id;
}

int ImageBank::find(const std::string& name) const {
    auto it = m_ids.find(name);
    return it == m_ids.end() ? -1 : it->second;
}

const Image* ImageBank::get(int id) const {
    if (id < 0 || id >= size()) return nullptr;
    // Points into the vector, so it holds only until a put of a new name makes the vector grow.
    return &m_images[static_cast<std::size_t>(id)].image;
}

std::uint32_t ImageBank::version(int id) const {
    if (id < 0 || id >= size()) return 0;
    return m_images[static_cast<std::size_t>(id)].version;
}

}  // namespace tavrik::engine
