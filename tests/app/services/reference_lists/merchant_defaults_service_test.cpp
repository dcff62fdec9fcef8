/*
 * Checks what repeated saves teach about a merchant: its category and items, how consistent they
 * are, which receipt phrases point to an item, and which suggestions were rejected. Most tests
 * write through save and read back through defaultsOf, or compare the raw row, where both rule
 * lists are JSON text in one cell each. A save builds on the row left by the previous one, so the
 * order of calls within a test decides the expected counts. The remaining tests cover the cell
 * parsers and the recovery of a missing or damaged tab.
 */
#include "services/reference_lists/merchant_defaults_service.h"

#include "app/services/reference_lists_fixture.h"

namespace pq {

namespace {

// Seeded and expected rows follow this column order by position, and the check of cell E2 relies
// on the phrase rules being fifth.
const QStringList header{"Merchant", "Default Category", "Default Items", "Consistency Count", "Field Phrase Rules",
                         "Gemini Rejection Rules"};

FieldPhraseRule itemRule(QString phrase, QString value, int count)
{
    return {QStringLiteral("item"), std::move(phrase), std::move(value), count};
}

} // namespace

class MerchantDefaultsServiceTest : public test::ReferenceListsFixture
{
protected:
    std::unique_ptr<MerchantDefaultsService> service;

    void SetUp() override
    {
        ReferenceListsFixture::SetUp();
        service = std::make_unique<MerchantDefaultsService>(*sheetsService);
        // Leaves Merchant Defaults out, so a test that does not seed it starts with the tab
        // missing.
        seed({{"Categories", {{"Category Name"}}}});
    }

    void seedRow(const QStringList &row)
    {
        seed({{"Merchant Defaults", {header, row}}});
    }

    // The trailing arguments default to nullopt, so a test passes receipt text or rejected labels
    // only when it is about learning from them.
    void save(QString merchant, QString category, QStringList items, std::optional<QString> text = std::nullopt,
              std::optional<QStringList> labels = std::nullopt)
    {
        test::waitFor(service->recordSave(referenceListsId, std::move(merchant), std::move(category),
                                          std::move(items), std::move(text), std::move(labels)));
    }

    MerchantDefaults defaultsOf(QString merchant)
    {
        auto defaults = test::waitFor(service->getDefaults(referenceListsId, std::move(merchant)));
        // EXPECT is used because ASSERT cannot return from a function with a result. With no row
        // the test fails here and goes on with empty defaults instead of reading an empty
        // optional.
        EXPECT_TRUE(defaults.has_value());
        return defaults.value_or(MerchantDefaults{});
    }
};

TEST_F(MerchantDefaultsServiceTest, ConsistencyCountFollowsRepeatedCategoryAndItems)
{
    struct Step
    {
        QString category;
        QStringList items;
        int count;
        bool ready;
    };
    // The count grows while the trimmed category and the items stay the same, whatever the items'
    // order or case; a change puts it back to 1. Milk, Bread and then bread, MILK gives 2, which
    // is also where auto-fill becomes ready.
    const QList<Step> steps{
        {"Groceries", {"Milk", "Bread"}, 1, false},
        {" Groceries ", {" bread", "MILK"}, 2, true},
        {"Groceries", {"Bread", "Milk"}, 3, true},
        {"groceries", {"Bread", "Milk"}, 1, false},    // category case counts
        {"groceries", {"Bread", "Milk", "Eggs"}, 1, false},
        {"groceries", {"Bread", "Milk", "Eggs"}, 2, true},
        {"groceries", {"Bread, sliced"}, 1, false},    // stored as two items
        {"groceries", {"Bread, sliced"}, 1, false},    // so never continues
    };
    for (qsizetype i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        // There is no reseeding between steps, because each count depends on the row the step
        // before left.
        save(" Coles ", steps.at(i).category, steps.at(i).items);
        const MerchantDefaults d = defaultsOf("coles");
        // The result carries the name as asked for, while the row keeps the spelling that was
        // saved, Coles.
        EXPECT_EQ(d.merchant, "coles");
        EXPECT_EQ(d.consistencyCount, steps.at(i).count);
        EXPECT_EQ(d.isReadyToAutoFill(), steps.at(i).ready);
    }
    // Eight saves leave a single row, so a known merchant is updated in place.
    EXPECT_EQ(rowsOf("Merchant Defaults"),
              (QList<QStringList>{header, {"Coles", "groceries", "Bread, sliced", "1", "[]", "[]"}}));
}

TEST_F(MerchantDefaultsServiceTest, PhraseRulesLearnFromTextsThatDoNotNameTheItem)
{
    // "2 x Garden hose 15m 24.95" gives x garden, garden, garden hose, hose, hose 15m, 15m, 15m 24.
    const QString text = "BUNNINGS WAREHOUSE\n2 x Garden hose 15m 24.95\nThank you";
    // The text contains hose but not the whole item Hose fitting, so all seven phrases become
    // rules for that item with count 1. The merchant's own line and the closing thanks add none.
    save("Bunnings Warehouse", "Garden", {"Hose fitting"}, text);
    MerchantDefaults d = defaultsOf("Bunnings Warehouse");
    ASSERT_EQ(d.fieldPhraseRules.size(), 7);
    EXPECT_EQ(d.fieldPhraseRules.at(2), itemRule("garden hose", "Hose fitting", 1));

    save("Bunnings Warehouse", "Garden", {"hose FITTING"}, text);
    d = defaultsOf("Bunnings Warehouse");
    // The same item in another case raises the existing rules from 1 to 2 and adds no second set.
    ASSERT_EQ(d.fieldPhraseRules.size(), 7);
    EXPECT_EQ(d.fieldPhraseRules.at(2), itemRule("garden hose", "Hose fitting", 2)); // stored spelling kept
    // Hose fitting can only come from the learnt rules, as neither this text nor the list passed
    // with it contains that item. Sprinkler stays out because nothing in the text points to it.
    EXPECT_EQ(d.matchAllFieldsFromText("1 x garden hose 15m 9.00", {"Sprinkler"}), QStringList{"Hose fitting"});

    // The text names the item itself: no rule for it, and the phrases' rules to another item go.
    save("Bunnings Warehouse", "Garden", {"Garden hose"}, text);
    d = defaultsOf("Bunnings Warehouse");
    EXPECT_TRUE(d.fieldPhraseRules.isEmpty());
}

TEST_F(MerchantDefaultsServiceTest, MerchantWordsNeverBecomePhrasesWhateverSpaceSeparatesThem)
{
    // The name as typed with a no-break space; the receipt prints it with a plain blank.
    const QString merchant = QStringLiteral("Bay\u00A0Harbour");
    save(merchant, "Food", {"Fish"}, "BAY HARBOUR 18.00\nChips basket 6.50");
    QStringList phrases;
    for (const FieldPhraseRule &rule : defaultsOf(merchant).fieldPhraseRules)
        phrases << rule.phrase;
    // A phrase is one word or two neighbouring words, and 6.50 is cut at its point, which gives
    // basket 6. No phrase starts with the number. If the no-break space were not treated as a
    // separator, bay and harbour could turn up here too.
    EXPECT_EQ(phrases, (QStringList{"chips", "chips basket", "basket", "basket 6"}));
}

TEST_F(MerchantDefaultsServiceTest, WithoutTextRulesStayButCategoryRulesGo)
{
    // The two raw literals join into one cell holding a JSON array with a category rule and an
    // item rule.
    seedRow({"Coles", "Groceries", "Milk", "1",
             R"([{"field":"category","phrase":"dairy","value":"Groceries","count":3},)"
             R"({"field":"item","phrase":"lite","value":"Milk","count":2}])",
             "[]"});
    // A text of blanks counts as no text, so the item rule keeps its count of 2 instead of being
    // raised or dropped.
    save("Coles", "Groceries", {"Milk"}, QString("   "));
    EXPECT_EQ(defaultsOf("Coles").fieldPhraseRules, (QList<FieldPhraseRule>{itemRule("lite", "Milk", 2)}));
    // Reads the cell itself, which shows that the category rule is gone from the sheet and not
    // just filtered out on reading.
    EXPECT_EQ(sheets->displayed(referenceListsId, "Merchant Defaults", "E2"),
              R"([{"field":"item","phrase":"lite","value":"Milk","count":2}])");
}

TEST_F(MerchantDefaultsServiceTest, AFullRuleListRaisesKnownCountsButLearnsNoNewPhrase)
{
    // 39 fillers and widget make 40 rules, a full list. Widget is put last so that its raised
    // count can be found with last().
    QList<FieldPhraseRule> rules;
    for (int i = 0; i < 39; ++i)
        rules << itemRule(QStringLiteral("phrase%1").arg(i), "Other", 1);
    rules << itemRule("widget", "Gadget", 1);
    seedRow({"Acme", "Tools", "Gadget", "1", fieldPhraseRulesJson(rules), "[]"});

    // Gadget is not named in the text, so its phrases are open to learning: widget goes from 1 to
    // 2, while phrases with sprocket find no room.
    save("Acme", "Tools", {"Gadget"}, QString("widget sprocket 5.00"));
    const MerchantDefaults d = defaultsOf("Acme");
    ASSERT_EQ(d.fieldPhraseRules.size(), 40);
    EXPECT_EQ(d.fieldPhraseRules.last(), itemRule("widget", "Gadget", 2));
    // Searching inside the phrase also catches a pair such as widget sprocket.
    EXPECT_FALSE(std::any_of(d.fieldPhraseRules.cbegin(), d.fieldPhraseRules.cend(),
                             [](const FieldPhraseRule &r) { return r.phrase.contains("sprocket"); }));
}

TEST_F(MerchantDefaultsServiceTest, RejectedSuggestionsAreSuppressedAfterTwoSavesUntilKept)
{
    // Milk is among the rejected labels but is saved as an item as well, so it gets no rejection
    // rule. Cheese gets count 1, which is not yet enough to suppress it.
    save("Coles", "Groceries", {"Milk"}, std::nullopt, QStringList{" Cheese ", "Milk"});
    EXPECT_TRUE(defaultsOf("Coles").rejectedGeminiLabels().isEmpty());
    save("Coles", "Groceries", {"Milk"}, std::nullopt, QStringList{"CHEESE"});
    MerchantDefaults d = defaultsOf("Coles");
    // CHEESE counts towards the Cheese rule, whose first, trimmed spelling stays. At 2 the label
    // is suppressed.
    EXPECT_EQ(d.geminiRejectionRules, (QList<GeminiRejectionRule>{{"Cheese", 2}}));
    EXPECT_EQ(d.rejectedGeminiLabels(), QSet<QString>{"Cheese"});
    // Saving the item outweighs its rejection in the same call: the rule is removed altogether,
    // not lowered.
    save("Coles", "Groceries", {"cheese"}, std::nullopt, QStringList{"Cheese"});
    EXPECT_TRUE(defaultsOf("Coles").geminiRejectionRules.isEmpty());
}

TEST_F(MerchantDefaultsServiceTest, JsonCellsReadLenientlyPerMemberAndStrictlyPerCount)
{
    struct Case
    {
        QString cell;
        QList<FieldPhraseRule> rules;
    };
    // Text that is not a JSON array gives no rules, and a count written as a string empties the
    // whole list. Otherwise reading is lenient: 2.9 becomes 2, a missing count 0, a missing field
    // an empty text and the number 7 the text "7", while elements that are not objects are
    // skipped.
    const QList<Case> cases{
        {"", {}},
        {"not json", {}},
        {R"({"field":"item"})", {}},
        {R"([{"field":"item","phrase":"x","value":"y","count":"2"}])", {}},
        {R"([{"phrase":7,"value":"y","count":2.9}, 5, "s"])", {{"", "7", "y", 2}}},
        {R"([{"field":"item","phrase":"p","value":"v"}])", {itemRule("p", "v", 0)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cell.toStdString());
        EXPECT_EQ(fieldPhraseRulesFromCell(c.cell), c.rules);
    }
    EXPECT_EQ(geminiRejectionRulesFromCell(R"([{"label":"Ham","count":3}])"),
              (QList<GeminiRejectionRule>{{"Ham", 3}}));
    // Compared as text, so the order of the members and the lack of spaces are part of the
    // expected format.
    EXPECT_EQ(geminiRejectionRulesJson({{"Ham", 3}}), R"([{"label":"Ham","count":3}])");
}

TEST_F(MerchantDefaultsServiceTest, DeeplyNestedRuleCellsReadAsEmpty)
{
    // A member 50,000 characters deep would be printed back level by level as a text member.
    const std::string nested = std::string(25000, '[') + std::string(25000, ']');
    const QString phrases = QString::fromStdString(R"([{"field":"item","phrase":)" + nested + R"(,"value":"Milk","count":2}])");
    const QString labels = QString::fromStdString(R"([{"label":)" + nested + R"(,"count":2}])");
    // The surrounding JSON is well formed and its count is a number, so the depth alone is what
    // empties the list.
    EXPECT_TRUE(fieldPhraseRulesFromCell(phrases).isEmpty());
    EXPECT_TRUE(geminiRejectionRulesFromCell(labels).isEmpty());
}

TEST_F(MerchantDefaultsServiceTest, PhraseRulesAreListedDeletedAndResetWithoutLosingOthers)
{
    const QString colesRules = fieldPhraseRulesJson({itemRule("lite", "Milk", 2), itemRule("dairy", "Milk", 1)});
    seed({{"Merchant Defaults",
           {header,
            {" Coles ", "Groceries", "Milk", "2", colesRules, "[]"},
            {"Aldi", "Groceries", "Eggs", "1", "[]", "[]"},
            {"  ", "x", "", "1", fieldPhraseRulesJson({itemRule("a", "b", 1)}), "[]"}}}});
    // Only Coles qualifies: Aldi has no phrase rules, and the third row has a rule but a blank
    // merchant. The name comes back trimmed.
    const auto all = test::waitFor(service->getAllWithFieldPhraseRules(referenceListsId));
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.front().merchant, "Coles");

    // The count of 99 differs from the stored 2 and the rule still goes, so field, phrase and
    // value identify a rule. The dairy rule and the consistency count must survive.
    test::waitFor(service->deleteFieldPhraseRule(referenceListsId, "Coles", itemRule("lite", "Milk", 99)));
    EXPECT_EQ(defaultsOf("Coles").fieldPhraseRules, (QList<FieldPhraseRule>{itemRule("dairy", "Milk", 1)}));
    EXPECT_EQ(defaultsOf("Coles").consistencyCount, 2);

    test::waitFor(service->resetAll(referenceListsId));
    // The reset removes every data row, including Aldi's without rules and the nameless one, and
    // leaves the header for later saves.
    EXPECT_EQ(rowsOf("Merchant Defaults"), QList<QStringList>{header});
    EXPECT_EQ(test::waitFor(service->getDefaults(referenceListsId, "Coles")), std::nullopt);
}

TEST_F(MerchantDefaultsServiceTest, MissingTabIsCreatedAndBlankMerchantsAreIgnored)
{
    // A lookup alone creates the tab with its header, though it finds no merchant.
    EXPECT_EQ(test::waitFor(service->getDefaults(referenceListsId, "Coles")), std::nullopt);
    EXPECT_EQ(rowsOf("Merchant Defaults"), QList<QStringList>{header});
    // Creating the tab was a write, so the journal is emptied before the blank names are tried.
    clearJournal();
    save("   ", "Groceries", {"Milk"});
    EXPECT_EQ(test::waitFor(service->getDefaults(referenceListsId, " ")), std::nullopt);
    EXPECT_EQ(writeCount(), 0);
}

TEST_F(MerchantDefaultsServiceTest, ATabMadeWhileTheCloudFailsStillLearnsEachMerchantOnce)
{
    // The tab's making fails in each way it can: answer lost after it landed, connection lost
    // before, refused; then the same merchant is saved twice.
    const QList<fake::Fault::Kind> faults{fake::Fault::Kind::DropAfterApply, fake::Fault::Kind::DropBeforeApply,
                                          fake::Fault::Kind::Status};
    for (const fake::Fault::Kind kind : faults) {
        SCOPED_TRACE(int(kind));
        // Takes the tab away again, so that each kind of failure meets its creation.
        seed({{"Categories", {{"Category Name"}}}});
        fake::Fault fault;
        fault.kind = kind;
        // Creating the tab is a POST to this path, so the fault strikes the first save; the two
        // saves after it get through.
        cloud.server().addFault("POST", QStringLiteral(":batchUpdate"), fault);
        EXPECT_ANY_THROW(save("Alpha", "Tools", {"Hammer"}));
        save("Alpha", "Tools", {"Hammer"});
        save("Alpha", "Tools", {"Hammer"});
        // The failed save teaches nothing, so two good saves give count 2 in one row. The header
        // must be in place even where the tab had already landed when the answer was lost.
        EXPECT_EQ(rowsOf("Merchant Defaults"),
                  (QList<QStringList>{header, {"Alpha", "Tools", "Hammer", "2", "[]", "[]"}}));
        EXPECT_EQ(defaultsOf("Alpha").consistencyCount, 2);
    }
}

TEST_F(MerchantDefaultsServiceTest, AHeadlessTabIsRepairedAndItsLearnedRowsKept)
{
    // What an earlier headless tab was left holding: the merchant in row 1 and again below it.
    const QStringList alpha{"Alpha", "Tools", "Hammer", "1", "[]", "[]"};
    seed({{"Merchant Defaults", {alpha, alpha}}});
    // The header is put above the existing rows, not over the first one. The upper Alpha row then
    // goes from 1 to 2, and its duplicate below stays as it was.
    save("Alpha", "Tools", {"Hammer"});
    EXPECT_EQ(rowsOf("Merchant Defaults"),
              (QList<QStringList>{header, {"Alpha", "Tools", "Hammer", "2", "[]", "[]"}, alpha}));
    EXPECT_EQ(defaultsOf("Alpha").consistencyCount, 2);
}

} // namespace pq
