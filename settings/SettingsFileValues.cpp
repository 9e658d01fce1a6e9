/*
 * Looks up a single value in the settings file by streaming its XML through a SAX parser. read
 * first gets the bytes through BoundedRead, then hands them to the parser, which calls back into a
 * PropertyFinder. The finder keeps the first match and whether the root was the right one, and
 * read turns these into its answer.
 */
#include "settings/SettingsFileValues.h"

#include "settings/BoundedRead.h"
#include "settings/FileLimits.h"

#include <Poco/Exception.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/String.h>

namespace
{
    class PropertyFinder : public Poco::XML::DefaultHandler
    {
    public:
        explicit PropertyFinder (const std::string& wanted)
            : key (wanted)
        {
        }

        std::optional<std::string> value;
        bool isPropertiesFile = false;

        void startElement (const Poco::XML::XMLString&, const Poco::XML::XMLString&, const Poco::XML::XMLString& name,
                           const Poco::XML::Attributes& attributes) override
        {
            // Raised before the tests, so the root is at depth 1 and its children at depth 2. A
            // VALUE nested deeper is ignored.
            ++depth;

            if (depth == 1)
                isPropertiesFile = name == "PROPERTIES";
            else if (depth == 2 && isPropertiesFile && name == "VALUE" && ! value && Poco::icompare (attributes.getValue ("name"), key) == 0)
                value = attributes.getValue ("val");
        }

        void endElement (const Poco::XML::XMLString&, const Poco::XML::XMLString&, const Poco::XML::XMLString&) override
        {
            --depth;
        }

    private:
        std::string key;
        int depth = 0;
    };
} // namespace

namespace SettingsFileValues
{
    // Must name the same place as VnxApplicationSettings::settingsFile, or the tool and the
    // plug-in would use different files.
    std::string settingsFilePath (const std::string& home)
    {
#if defined(__APPLE__)
        return home + "/Library/Application Support/Vinnex Pro Audio/Grovik Control.xml";
#elif defined(_WIN32)
        return home + "\\Vinnex Pro Audio\\Grovik Control.xml";
#else
        return home + "/Vinnex Pro Audio/Grovik Control.xml";
#endif
    }

    std::optional<std::string> read (const std::string& path, const std::string& key)
    {
        const auto file = BoundedRead::read (path, FileLimits::MaxSettingsBytes);

        if (file.outcome != BoundedRead::Outcome::Read)
            return std::nullopt;

        PropertyFinder finder (key);
        Poco::XML::SAXParser parser;
        // Without namespace processing the element name arrives whole as the third argument of
        // startElement, the one the finder compares.
        parser.setFeature (Poco::XML::XMLReader::FEATURE_NAMESPACES, false);
        // With external entities off, the settings file cannot make the parser open other files.
        parser.setFeature (Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
        parser.setFeature (Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
        parser.setContentHandler (&finder);

        try
        {
            parser.parseMemoryNP (file.data.data(), file.data.size());
        }
        catch (const Poco::Exception&)
        {
            // An error after the wanted element also ends here, so a value from a half-written
            // file is dropped.
            return std::nullopt;
        }

        return finder.isPropertiesFile ? finder.value : std::nullopt;
    }
} // namespace SettingsFileValues
