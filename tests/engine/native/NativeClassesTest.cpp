/*
 * Tests a registry of classes looked up by name: a test defines classes with functions for their
 * static fields and methods, then reads or calls them by name and checks the result or the
 * NativeError. Results are asked for by type and are not converted to fit. The registry is shared
 * by the whole process, so the fixture empties it before and after each test. errorOf turns an
 * expected throw into a value whose kind, class and member can be compared.
 */
#include "engine/native/NativeClasses.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace engine {
namespace {

// Handlers may refer to locals of the test body, which end before the fixture does; the reset in
// the destructor drops those handlers so that no later test can call them.
struct NativeClassesTest : ::testing::Test {
    NativeClassesTest() { resetNativeClasses(); }
    ~NativeClassesTest() override { resetNativeClasses(); }

    // Initialised before the constructor body calls resetNativeClasses(), so the tests rely on a
    // reset emptying the registry in place and not moving it to another address.
    NativeClasses& jni = nativeClasses();
};

// Runs fn and returns the NativeError it throws; fails the test when it throws none.
NativeError errorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const NativeError& e) {
        return e;
    }
    ADD_FAILURE() << "no NativeError thrown";
    // ADD_FAILURE does not leave the function, so a value is still needed; it carries no names,
    // and the test has failed already.
    return NativeError(NativeError::Kind::Raised, "", "", "");
}

TEST_F(NativeClassesTest, StaticFieldsAndMethodsAreReachedByName)
{
    int calls = 0;
    // A static field is given as a function that runs when the field is read, so it can throw as a
    // method can. The value is made an int32_t outright because the type asked for has to match.
    jni.defineClass("android.os.Build$VERSION", ClassDef{.staticFields = {{"SDK_INT", [] { return JValue(int32_t(34)); }}}});
    jni.defineClass("com.example.Greeter",
        ClassDef{.staticMethods = {{"greet", [&](const JArgs& args) {
                                        ++calls;
                                        return JValue("hello " + std::get<std::string>(args.at(0)));
                                    }}}});

    EXPECT_EQ(jni.getStatic<int32_t>("android.os.Build$VERSION", "SDK_INT"), 34);
    EXPECT_EQ(jni.callStatic<std::string>("com.example.Greeter", "greet", {std::string("you")}), "hello you");
    EXPECT_EQ(calls, 1);
}

TEST_F(NativeClassesTest, EveryFailureNamesTheClassAndMember)
{
    jni.defineClass("com.example.Plugin",
        ClassDef{
            .staticFields = {{"broken", []() -> JValue { throw std::runtime_error("field exploded"); }}},
            .staticMethods = {{"flag", [](const JArgs&) { return JValue(true); }},
                {"fails", [](const JArgs&) -> JValue { throw std::runtime_error("IllegalStateException"); }}},
        });

    struct Case {
        const char* name;
        std::function<void()> call;
        NativeError::Kind kind;
        std::string className;
        // Empty when the class itself is missing, even if the call named a member.
        std::string member;
    };
    // A missing class is reported ahead of a missing member, and fields are looked up apart from
    // methods. The flag method returns true, which is neither text nor silently turned into the
    // int32_t 1.
    const Case cases[] = {
        {"missing class", [&] { jni.callStatic("com.example.Absent", "flag"); }, NativeError::Kind::MissingClass,
            "com.example.Absent", ""},
        {"missing field of a missing class", [&] { (void)jni.getStatic("com.example.Absent", "x"); },
            NativeError::Kind::MissingClass, "com.example.Absent", ""},
        {"missing static method", [&] { jni.callStatic("com.example.Plugin", "nope"); },
            NativeError::Kind::MissingMember, "com.example.Plugin", "nope"},
        {"a method is not a field", [&] { (void)jni.getStatic("com.example.Plugin", "flag"); },
            NativeError::Kind::MissingMember, "com.example.Plugin", "flag"},
        {"wrong result type", [&] { (void)jni.callStatic<std::string>("com.example.Plugin", "flag"); },
            NativeError::Kind::WrongType, "com.example.Plugin", "flag"},
        {"no widening of results", [&] { (void)jni.callStatic<int32_t>("com.example.Plugin", "flag"); },
            NativeError::Kind::WrongType, "com.example.Plugin", "flag"},
        {"error raised in a method", [&] { jni.callStatic("com.example.Plugin", "fails"); },
            NativeError::Kind::Raised, "com.example.Plugin", "fails"},
        {"error raised in a field", [&] { (void)jni.getStatic("com.example.Plugin", "broken"); },
            NativeError::Kind::Raised, "com.example.Plugin", "broken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeError e = errorOf(c.call);
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.className(), c.className);
        EXPECT_EQ(e.member(), c.member);
        EXPECT_NE(std::string(e.what()).find(c.className), std::string::npos) << e.what();
    }
}

TEST_F(NativeClassesTest, RaisedErrorKeepsItsMessage)
{
    jni.defineClass("com.example.Plugin",
        ClassDef{.staticMethods = {{"fails", [](const JArgs&) -> JValue { throw std::runtime_error("no context set"); }}}});
    NativeError e = errorOf([&] { jni.callStatic("com.example.Plugin", "fails"); });
    EXPECT_NE(std::string(e.what()).find("no context set"), std::string::npos) << e.what();
}

TEST_F(NativeClassesTest, NestedBridgeFailureKeepsTheInnerNames)
{
    // The inner failure crosses the relay handler as a NativeError and has to pass through
    // unchanged; wrapped like another exception, it would come out as Raised and name
    // com.example.Outer.
    jni.defineClass("com.example.Outer", ClassDef{.staticMethods = {{"relay", [&](const JArgs&) {
                                                         return jni.callStatic("com.example.Inner", "gone");
                                                     }}}});
    NativeError e = errorOf([&] { jni.callStatic("com.example.Outer", "relay"); });
    EXPECT_EQ(e.kind(), NativeError::Kind::MissingClass);
    EXPECT_EQ(e.className(), "com.example.Inner");
}

TEST_F(NativeClassesTest, ObjectMethodsAndNullResults)
{
    auto plugin = std::make_shared<JObject>("com.example.Plugin");
    std::string context;
    plugin->defineMethod("setContext", [&](const JArgs& args) {
        context = std::get<std::shared_ptr<JObject>>(args.at(0))->className();
        return JValue();
    });
    plugin->defineMethod("getId", [](const JArgs&) { return JValue(); });
    jni.defineClass("com.example.Plugin",
        ClassDef{.staticMethods = {{"instance", [plugin](const JArgs&) { return JValue(plugin); }},
                     {"none", [](const JArgs&) { return JValue(); }}}});

    auto object = jni.callStatic<std::shared_ptr<JObject>>("com.example.Plugin", "instance");
    ASSERT_EQ(object, plugin);
    object->call("setContext", {std::make_shared<JObject>("android.app.Activity")});
    EXPECT_EQ(context, "android.app.Activity");

    // A null reads three ways: nullopt as an optional, nullptr as an object pointer, and a
    // WrongType error as a plain string.
    EXPECT_EQ(object->call<std::optional<std::string>>("getId"), std::nullopt);
    EXPECT_EQ(jni.callStatic<std::shared_ptr<JObject>>("com.example.Plugin", "none"), nullptr);
    EXPECT_EQ(errorOf([&] { (void)object->call<std::string>("getId"); }).kind(), NativeError::Kind::WrongType)
        << "a null is no text";

    NativeError missing = errorOf([&] { object->call("getCountry"); });
    EXPECT_EQ(missing.kind(), NativeError::Kind::MissingMember);
    EXPECT_EQ(missing.className(), "com.example.Plugin");
    EXPECT_EQ(missing.member(), "getCountry");
}

TEST_F(NativeClassesTest, ClassRemovedDuringItsOwnCallFinishesTheCall)
{
    jni.defineClass("com.example.Once", ClassDef{.staticMethods = {{"take", [&](const JArgs&) {
                                                        // This removes the class that owns the running
                                                        // handler, so the call must keep the handler alive
                                                        // until it returns; otherwise the closure would be
                                                        // destroyed while it executes.
                                                        jni.removeClass("com.example.Once");
                                                        return JValue(std::string("taken"));
                                                    }}}});
    EXPECT_EQ(jni.callStatic<std::string>("com.example.Once", "take"), "taken");
    EXPECT_FALSE(jni.hasClass("com.example.Once"));
    EXPECT_EQ(errorOf([&] { jni.callStatic("com.example.Once", "take"); }).kind(), NativeError::Kind::MissingClass);
}

TEST_F(NativeClassesTest, DefiningAgainReplacesTheClass)
{
    jni.defineClass("com.example.Plugin", ClassDef{.staticMethods = {{"v", [](const JArgs&) { return JValue(int32_t(1)); }}}});
    // The second definition does not merge with the first: the class stays known but v is gone,
    // hence MissingMember and not MissingClass.
    jni.defineClass("com.example.Plugin", ClassDef{.staticFields = {{"f", [] { return JValue(int64_t(2)); }}}});
    EXPECT_EQ(jni.getStatic<int64_t>("com.example.Plugin", "f"), 2);
    EXPECT_EQ(errorOf([&] { jni.callStatic("com.example.Plugin", "v"); }).kind(), NativeError::Kind::MissingMember);
}

TEST_F(NativeClassesTest, NewProcessStartsWithNoClasses)
{
    jni.defineClass(kPlayerClassName, ClassDef{.staticFields = {{kCurrentActivityField, [] {
                                                     return JValue(std::make_shared<JObject>("android.app.Activity"));
                                                 }}}});
    // Shows that there is something to remove, so the checks after the reset cannot pass merely
    // because the class was never defined.
    ASSERT_TRUE(nativeClasses().hasClass(kPlayerClassName));
    resetNativeClasses();
    EXPECT_FALSE(nativeClasses().hasClass(kPlayerClassName));
    EXPECT_EQ(errorOf([] { (void)nativeClasses().getStatic(kPlayerClassName, kCurrentActivityField); }).kind(),
        NativeError::Kind::MissingClass);
}

} // namespace
} // namespace engine
