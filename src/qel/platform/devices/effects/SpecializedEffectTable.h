#pragma once

#include <qel/platform/devices/effects/ShaderEffect.h>

#include <map>

namespace QEL::Devices {

/// The variants of one effect text by key, where bit i of a key defines macro i: what an effect that draws through
/// nested effects chooses among. Belongs to one effect object, and like it to one device and one thread at a time.
class SpecializedEffectTable {
public:
    struct Entry {
        unsigned mKey;
        AutoPtr<ARenderEffect> mEffect;    ///< For the table's device.
        std::vector<int> mSemanticIndices; ///< For each of the table's semantics the parameter that has it, or -1.
    };

    SpecializedEffectTable(AVirtualDevice& device, std::string_view text, std::vector<std::string> macros,
                           std::vector<const UString*> semantics);

    /// Compiled at first use; null if that failed, which is reported once. The entry lasts as long as the table.
    const Entry* operator[](unsigned key);

private:
    Entry Compile(unsigned key) const;

    AVirtualDevice& mDevice;
    std::string mText;
    std::vector<std::string> mMacros;
    std::vector<const UString*> mSemantics;
    std::map<unsigned, Entry> mEntries;
};

} // namespace QEL::Devices
