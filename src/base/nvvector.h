// Fixed-capacity arrays that live inside their owner and never allocate.
// Pointer instances own their items (erase deletes them); value instances copy into the slots.
#pragma once

#include <cstdint>
#include <type_traits>

#include "programLog.h"

template <typename T, uint32_t N> class nvvector {
    static constexpr bool byPointer = std::is_pointer_v<T>;

  public:
    T items[N];
    uint32_t count;
    const uint32_t& sizeRef;
    uint32_t capacity;

    nvvector() : items(), count(0), sizeRef(count), capacity(N) {}
    nvvector(const nvvector& other) : nvvector() {
        static_assert(!byPointer, "owning lists copy through their own deep assignment");
        for (uint32_t i = 0; i < other.count; ++i)
            items[i] = other.items[i];
        count = other.count;
    }
    nvvector& operator=(const nvvector& other) {
        static_assert(!byPointer, "owning lists copy through their own deep assignment");
        if (this != &other) {
            for (uint32_t i = 0; i < other.count; ++i)
                items[i] = other.items[i];
            for (uint32_t i = other.count; i < N; ++i)
                items[i] = T();
            count = other.count;
        }
        return *this;
    }

    uint32_t size() const { return count; }
    bool full() const { return count >= N; }

    // Pointer instances: the item or null; value instances: the item or item 0.
    auto at(uint32_t i) -> std::conditional_t<byPointer, T, T&> {
        if (i >= count) {
            internalError("nvvector", byPointer ? 268 : 406);
            if constexpr (byPointer)
                return nullptr;
            else
                return items[0];
        }
        return items[i];
    }

    bool push(const T& item) {
        if (count >= N) {
            internalError("nvvector", byPointer ? 185 : 350);
            return false;
        }
        items[count++] = item;
        return true;
    }

    // Owning instances delete the erased item.
    bool erase(uint32_t i) {
        if (i >= count) {
            internalError("nvvector", byPointer ? 224 : 440);
            return false;
        }
        if constexpr (byPointer) delete items[i];
        shiftDown(i);
        return true;
    }

    // Takes item i out of the list without deleting it (lists that do not own their items).
    T detach(uint32_t i) {
        if (i >= count) {
            internalError("nvvector", byPointer ? 224 : 440);
            return T();
        }
        T item = items[i];
        shiftDown(i);
        return item;
    }

    // Deletes every item (owning instances) and empties the list.
    void clearItems() {
        for (uint32_t i = 0; i < count; ++i) {
            if constexpr (byPointer) delete items[i];
            items[i] = T();
        }
        count = 0;
    }

    // Value instances: adds the value unless an equal one is present.
    bool addIfAbsent(const T& value) {
        for (uint32_t i = 0; i < count; ++i)
            if (items[i] == value) return false;
        if (count >= N) {
            internalError("nvvector", 362);
            return false;
        }
        if (!push(value)) {
            internalError("nvvector", 370);
            return false;
        }
        return true;
    }

    // Owning instances: adds a heap copy unless an equal item is present.
    template <typename V> bool pushUnique(const V& value) {
        static_assert(byPointer);
        for (uint32_t i = 0; i < count; ++i)
            if (*items[i] == value) return false;
        if (count >= N) {
            internalError("nvvector", 197);
            return false;
        }
        items[count++] = new std::remove_pointer_t<T>(value);
        return true;
    }

  private:
    void shiftDown(uint32_t i) {
        for (uint32_t j = i + 1; j < count; ++j)
            items[j - 1] = items[j];
        --count;
        items[count] = T();
    }
};
