/*
 * Turns preset XML into a list of id and integer pairs plus the root element's name. read fetches
 * the bytes under the preset size bound and hands them to parse, which runs a SAX parser that
 * calls ChildValues for each element. Problems with the file or its XML are reported through the
 * outcome and a message.
 */
#include "settings/PresetFileValues.h"

#include "settings/FileLimits.h"

#include <Poco/Exception.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/SAXParser.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace
{
    class ChildValues : public Poco::XML::DefaultHandler
    {
    public:
        std::vector<std::pair<std::string, int>> values;
        std::string rootName;

        void startElement (const Poco::XML::XMLString&, const Poco::XML::XMLString&, const Poco::XML::XMLString& qname,
                           const Poco::XML::Attributes& attributes) override
        {
            if (++depth == 1)
                rootName = qname;
            // Only direct children of the root count; the root is depth 1 and grandchildren are 3
            // or deeper.
            if (depth != 2)
                return;

            const auto id = attributes.getValue ("id");
            // The first child with a given id wins; later duplicates are dropped, and file order
            // is kept.
            const bool known = std::any_of (values.begin(), values.end(), [&] (const auto& v) { return v.first == id; });

            if (! known)
                values.emplace_back (id, PresetFileValues::leadingInteger (attributes.getValue ("value")));
        }

        void endElement (const Poco::XML::XMLString&, const Poco::XML::XMLString&, const Poco::XML::XMLString&) override
        {
            // Brings the depth back to 1 after each child, so that its next sibling is again seen
            // at 2.
            --depth;
        }

    private:
        int depth = 0;
    };
} // namespace

namespace PresetFileValues
{
    // Reads the number at the start and ignores what follows: " -7.5" gives -7, and text without
    // leading digits gives 0.
    int leadingInteger (std::string_view text)
    {
        size_t p = 0;
        while (p < text.size() && (text[p] == ' ' || (text[p] >= '\t' && text[p] <= '\r')))
            ++p;

        const bool negative = p < text.size() && text[p] == '-';
        if (p < text.size() && (text[p] == '-' || text[p] == '+'))
            ++p;

        int64_t value = 0;
        // Stopping once value passes the int maximum keeps the 64-bit sum from overflowing.
        // "99999999999" stops at 9999999999 after ten digits and is then clamped to 2147483647.
        while (p < text.size() && text[p] >= '0' && text[p] <= '9' && value <= std::numeric_limits<int>::max())
            value = value * 10 + (text[p++] - '0');

        value = std::min<int64_t> (value, std::numeric_limits<int>::max());
        return (int) (negative ? -value : value);
    }

    Result parse (std::string_view text)
    {
        ChildValues handler;
        Poco::XML::SAXParser parser;

        // Names are taken as written, as the plug-in's parser does; and nothing outside the
        // file is ever opened on its behalf.
        parser.setFeature (Poco::XML::XMLReader::FEATURE_NAMESPACES, false);
        parser.setFeature (Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
        parser.setFeature (Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
        parser.setContentHandler (&handler);

        try
        {
            parser.parseMemoryNP (text.data(), text.size());
        }
        catch (const Poco::Exception& error)
        {
            // Values collected before the error are discarded, so a broken file never yields a
            // partial list.
            return { Outcome::Malformed, {}, error.displayText() };
        }
        catch (const std::exception& error)
        {
            return { Outcome::Malformed, {}, error.what() };
        }

        return { Outcome::Read, std::move (handler.values), {}, std::move (handler.rootName) };
    }

    Result read (const std::string& path)
    {
        const auto file = BoundedRead::read (path, FileLimits::MaxPresetBytes);

        switch (file.outcome)
        {
            case BoundedRead::Outcome::Missing:
                return { Outcome::Missing, {}, "no such file" };
            case BoundedRead::Outcome::Refused:
                // One message serves for every refusal; the specific reason in file.refusal is not
                // passed on.
                return { Outcome::Refused, {}, "not a regular file of at most " + std::to_string (FileLimits::MaxPresetBytes) + " bytes, or unreadable" };
            case BoundedRead::Outcome::Read:
                break;
        }

        return parse (file.data);
    }
} // namespace PresetFileValues
