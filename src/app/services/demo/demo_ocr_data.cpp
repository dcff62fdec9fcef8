/*
 * Turns the JSON fixture of a sample image into a DemoOcrData value and refuses a malformed one
 * with a StateError that names the problem. loadFor maps the image path to its fixture path, reads
 * the bytes through DemoReceiptAssets and hands the parsed JSON to fromJson. That in turn takes
 * the members through the small helpers here, where a required member fails when absent and an
 * optional one reads as nothing.
 */
#include "services/demo/demo_ocr_data.h"

#include "base/bounded_json.h"
#include "base/exceptions.h"
#include "services/demo/demo_receipt_assets.h"

#include <QRegularExpression>

namespace pq {

namespace {

[[noreturn]] void demoFixtureMalformed(const QString &what)
{
    throw StateError(UserWords(u"The example receipt's text positions are unreadable: %1.").arg(what));
}

// The result refers into object, so it is valid only while the caller's JSON lives. A null member
// counts as present here; the type check made on it afterwards refuses it.
const nlohmann::json &demoFixtureMember(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        demoFixtureMalformed(QStringLiteral("expected an object holding \"%1\"").arg(QLatin1String(key)));
    const auto it = object.find(key);
    if (it == object.end())
        demoFixtureMalformed(QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
    return *it;
}

double demoFixtureNumber(const nlohmann::json &object, const char *key)
{
    const nlohmann::json &value = demoFixtureMember(object, key);
    if (!value.is_number())
        demoFixtureMalformed(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
    return value.get<double>();
}

// An optional demoFixtureMember: absent and null both read as nothing.
const nlohmann::json *demoFixtureOptional(const nlohmann::json &object, const char *key)
{
    // On a value that is not an object find gives end(), so such a value reads as nothing here
    // instead of failing.
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<DemoOcrBox> demoFixtureBox(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = demoFixtureOptional(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_object())
        demoFixtureMalformed(QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key)));
    return DemoOcrBox::fromJson(*value);
}

// The caller has already looked the value up, so required and optional members share this check;
// key only names the value in the message.
QString demoFixtureText(const nlohmann::json &value, const char *key)
{
    if (!value.is_string())
        demoFixtureMalformed(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

DemoOcrBox DemoOcrBox::fromJson(const nlohmann::json &json)
{
    return DemoOcrBox{demoFixtureNumber(json, "left"), demoFixtureNumber(json, "top"), demoFixtureNumber(json, "width"), demoFixtureNumber(json, "height")};
}

std::optional<QString> DemoOcrData::knownPrice() const
{
    for (const DemoOcrPriceCandidate &candidate : priceCandidates) {
        if (candidate.known)
            return candidate.value;
    }
    return std::nullopt;
}

DemoOcrData DemoOcrData::fromJson(const nlohmann::json &json)
{
    if (!json.is_object())
        demoFixtureMalformed(QStringLiteral("the fixture is not an object"));
    DemoOcrData data;
    data.imageWidth = demoFixtureNumber(json, "imageWidth");
    data.imageHeight = demoFixtureNumber(json, "imageHeight");
    data.merchantBox = demoFixtureBox(json, "merchantBox");
    data.dateBox = demoFixtureBox(json, "dateBox");
    if (data.dateBox) {
        // at() cannot throw here: a box was just read from "dateBox", so the member exists and is
        // an object. The text sits inside that object, beside the box's numbers.
        if (const nlohmann::json *dateText = demoFixtureOptional(json.at("dateBox"), "text"))
            data.dateText = demoFixtureText(*dateText, "text");
    }
    const nlohmann::json &candidates = demoFixtureMember(json, "priceCandidates");
    if (!candidates.is_array())
        demoFixtureMalformed(QStringLiteral("\"priceCandidates\" is not an array"));
    for (const nlohmann::json &element : candidates) {
        DemoOcrPriceCandidate candidate;
        candidate.value = demoFixtureText(demoFixtureMember(element, "value"), "value");
        // The four box numbers lie directly in the element next to "value", so the element itself
        // is parsed as the box.
        candidate.box = DemoOcrBox::fromJson(element);
        if (const nlohmann::json *known = demoFixtureOptional(element, "known")) {
            if (!known->is_boolean())
                demoFixtureMalformed(QStringLiteral("\"known\" is not a boolean"));
            candidate.known = known->get<bool>();
        }
        data.priceCandidates.append(candidate);
    }
    return data;
}

QString DemoOcrData::fixturePathFor(const QString &imageAssetPath)
{
    // A path without a final ".png" comes back unchanged, and loadFor would then read that same
    // path as JSON.
    static const QRegularExpression png(QStringLiteral("\\.png$"));
    QString path = imageAssetPath;
    return path.replace(png, QStringLiteral(".json"));
}

QCoro::Task<DemoOcrData> DemoOcrData::loadFor(QString imageAssetPath, const DemoReceiptAssets &assets)
{
    const QByteArray bytes = assets.read(fixturePathFor(imageAssetPath));
    const nlohmann::json json = parseBoundedJson(std::string_view(bytes.constData(), size_t(bytes.size())));
    // Tested before fromJson, because a discarded value is not an object either and would be
    // refused there with a misleading message.
    if (json.is_discarded())
        demoFixtureMalformed(QStringLiteral("the fixture is not JSON"));
    co_return fromJson(json);
}

} // namespace pq
