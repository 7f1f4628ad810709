// Owning ordered list used by the model containers.
//
// Elements are held by unique_ptr and destroyed with the list; positions are
// numbered from 0 in the order the elements were added.  Iterating yields
// references to the elements:  for (CCANopenText &t : obj.LeadingTexts()) ...
#ifndef FERRULE_APP_MODEL_CANOPENLIST_H
#define FERRULE_APP_MODEL_CANOPENLIST_H

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

template <class T>
class CCANopenList {
    using Store = std::vector<std::unique_ptr<T>>;

    template <class It, class V>
    class Iter {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = V;
        using difference_type = std::ptrdiff_t;
        using pointer = V *;
        using reference = V &;
        Iter() = default;
        explicit Iter(It it) : m_it(it) {}
        V &operator*() const { return **m_it; }
        V *operator->() const { return m_it->get(); }
        Iter &operator++() {
            ++m_it;
            return *this;
        }
        Iter operator++(int) {
            Iter t = *this;
            ++m_it;
            return t;
        }
        bool operator==(const Iter &o) const { return m_it == o.m_it; }

    private:
        It m_it{};
    };

public:
    using iterator = Iter<typename Store::iterator, T>;
    using const_iterator = Iter<typename Store::const_iterator, const T>;

    CCANopenList() = default;
    CCANopenList(CCANopenList &&) noexcept = default;
    CCANopenList &operator=(CCANopenList &&) noexcept = default;

    int GetCount() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }

    // The element at `pos`, or null when pos lies outside the list.
    T *GetAt(int pos) { return InRange(pos) ? m_items[pos].get() : nullptr; }
    const T *GetAt(int pos) const { return InRange(pos) ? m_items[pos].get() : nullptr; }

    // Appends and takes ownership; returns the element (null stays out).
    T *Add(std::unique_ptr<T> item) {
        if (!item) return nullptr;
        m_items.push_back(std::move(item));
        return m_items.back().get();
    }
    // Appends a new element built from `args`.
    template <class... A>
    T *AddNew(A &&...args) {
        return Add(std::make_unique<T>(std::forward<A>(args)...));
    }

    void Clear() { m_items.clear(); }

    iterator begin() { return iterator(m_items.begin()); }
    iterator end() { return iterator(m_items.end()); }
    const_iterator begin() const { return const_iterator(m_items.begin()); }
    const_iterator end() const { return const_iterator(m_items.end()); }

private:
    bool InRange(int pos) const { return pos >= 0 && static_cast<size_t>(pos) < m_items.size(); }
    Store m_items;
};

#endif
