// The plug-in loaded as the host data system loads it: through the registry store, in this
// process, with this process's platform. Each test has its own folder, settings store and
// method folder (the example library, templates and configuration).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/tests/window_peer.h"
#include "platform/forms/application.h"
#include "platform/forms/controls.h"
#include "platform/forms/handles.h"
#include "platform/forms/interaction.h"
#include "platform/forms/keys.h"
#include "platform/registry/registry.h"
#include "platform/storage/com_storage.h"
#include "platform/window/window.h"
#include "tools/zorhost/host.h"
#ifdef ZORHOST_PDF
#include "platform/forms_qt/pdf_device_context.h"
#include "platform/forms_qt/testing/pdf_files.h"
#include "platform/testing/temp_tree.h"
#endif

namespace {

namespace fs = std::filesystem;
namespace com = platform::com;
namespace forms = platform::forms;
namespace reg = platform::registry;
namespace stg = platform::storage;
using Lines = std::vector<std::string>;

// Fixture that gives each test its own temporary folder, a registry store file inside it, a method
// folder filled from the examples, and the plug-in registered from ZORSETUP_LIBRARY_PATH. Message
// boxes go to a scripted interaction, so tests read what was shown instead of waiting on a dialog.
class PluginHost : public ::testing::Test {
  protected:
    // The order matters. ZOR_REGISTRY is set before reset_store and before any registry write, so
    // the Method Folder value and the plug-in registration land in this test's store file and not
    // in one left over from another test.
    void SetUp() override {
        // A fatal assertion in SetUp makes gtest skip the test body, so no test runs against an
        // empty folder path.
        folder_ = zor_testing::make_temp_folder("zorhost-test");
        ASSERT_FALSE(folder_.empty());
        // The last argument 1 overwrites a value left in the environment, so every test gets the
        // store in its own folder.
        setenv("ZOR_REGISTRY", (folder_ / "registry.db").c_str(), 1);
        reg::reset_store();
        fs::create_directory(folder_ / "methods");
        // Every file of the examples' macros folder is copied. copy_file fails with an exception
        // if the target already exists, which cannot happen in the fresh folder.
        for (const auto& entry : fs::directory_iterator(fs::path(ZOR_EXAMPLES_DIR) / "macros"))
            fs::copy_file(entry.path(), folder_ / "methods" / entry.path().filename());
        fs::copy_file(fs::path(ZOR_EXAMPLES_DIR) / "Demo Injection.PME",
                      folder_ / "methods" / "Demo Injection.PME");
        // The configuration is copied under the name latest_zor.pol. The thousand-vials test edits
        // this copy before creating its Host, so each test can change the configuration without
        // touching the examples.
        fs::copy_file(fs::path(ZOR_EXAMPLES_DIR) / "zor_config.pol", folder_ / "methods" / "latest_zor.pol");
        // The templates chosen by name, Demo Injection and those made by write_template, are
        // looked up in this test's methods folder through this value.
        ASSERT_TRUE(reg::set_string_value(reg::HKEY_CURRENT_USER, "\\SOFTWARE\\Hox\\Zor\\Task Weaver\\1",
                                          "Method Folder", (folder_ / "methods").string()));
        // This writes the class, interface and type library keys that the registration test reads
        // back under HKEY_CLASSES_ROOT.
        ASSERT_EQ(zorhost::register_plugin(ZORSETUP_LIBRARY_PATH), com::S_OK);
        boxes_ = std::make_unique<forms::ScriptedInteraction>();
        // Any box that a test does not script is answered with cancel and recorded, so box_texts
        // can list it afterwards.
        boxes_->set_default_box_answer(forms::mr_cancel);
    }
    // co_free_unused_libraries runs first, so the count check sees whether any object still holds
    // the plug-in library. A count above 0 means a test left a reference or a window behind.
    void TearDown() override {
        com::co_free_unused_libraries();
        EXPECT_EQ(com::loaded_library_count(), 0u);
        boxes_.reset();
        reg::reset_store();
        unsetenv("ZOR_REGISTRY");
        // The folder is removed with an error_code, so a file that cannot be deleted does not
        // throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Writes a template into the methods folder with CR LF after every line. Binary mode keeps the
    // stream from translating line ends, so choose_template(name) reads exactly these bytes.
    void write_template(const std::string& name, const Lines& lines) {
        std::ofstream out(folder_ / "methods" / (name + ".PME"), std::ios::binary);
        for (const auto& l : lines) out << l << "\r\n";
    }
    // The texts of all recorded boxes, in the order they were shown. The order is compared in
    // several tests.
    std::vector<std::string> box_texts() const {
        std::vector<std::string> texts;
        for (const auto& b : boxes_->boxes()) texts.push_back(b.request.text);
        return texts;
    }
    // Builds little-endian UTF-16 by adding a zero byte after each char, which is correct only for
    // ASCII text. For example, {"ab"} gives a,0,b,0,CR,0,LF,0, which is 8 bytes.
    static std::string utf16(const Lines& lines) {
        std::string bytes;
        for (const auto& l : lines)
            for (char c : l + "\r\n") {
                bytes.push_back(c);
                bytes.push_back('\0');
            }
        return bytes;
    }
    // A host document in memory whose streams hold these bytes.
    static stg::CompoundFile document_of(const std::string& data, const std::string& text) {
        auto file = stg::CompoundFile::create_in_memory();
        // The pairs hold pointers, so neither string is copied. EXPECT is used rather than ASSERT
        // because gtest allows ASSERT only in functions returning void, and this one returns the
        // file.
        for (const auto& [name, bytes] : {std::pair{"Data", &data}, std::pair{"Text", &text}}) {
            auto stream = file.root().create_stream(name, false);
            EXPECT_TRUE(stream && stream->write(bytes->data(), bytes->size()).ok()) << name;
        }
        return file;
    }
    // A missing stream gives the text "<missing>". Comparisons against expected bytes then fail
    // readably instead of dereferencing null.
    static std::string stream_bytes(const stg::Storage& storage, const std::string& name) {
        auto s = storage.open_stream(name);
        if (!s) return "<missing>";
        const auto all = s->read_all();
        return std::string(all.begin(), all.end());
    }

    // The test's temporary folder: the registry store, the methods folder and any saved documents
    // all live under it.
    fs::path folder_;
    // Created in SetUp and released in TearDown before the registry store is reset.
    std::unique_ptr<forms::ScriptedInteraction> boxes_;
};

TEST_F(PluginHost, RegistrationWritesTheClassesAndTheTypeLibraryAndUnregistrationTakesThemBack) {
    const auto text = [](const std::string& key, const char* name = "") {
        const auto v = reg::query_value(reg::HKEY_CLASSES_ROOT, key, name);
        return v ? v->text : std::string("<none>");
    };
    // The expected paths are canonical, so a relative or symlinked ZORSETUP_LIBRARY_PATH still
    // matches the path registration wrote.
    const std::string path = fs::canonical(ZORSETUP_LIBRARY_PATH).string();
    const std::string setup = "CLSID\\{9F31AB43-102F-11D2-8208-00A0244F82A5}";
    EXPECT_EQ(text(setup + "\\InprocServer32"), path);
    EXPECT_EQ(text(setup + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(text("zorsetup.ZorConfig\\CLSID"), "{58CA12B3-8EC7-11D2-8970-0080C80C9840}");
    const std::string lib = "TypeLib\\{9F31AB41-102F-11D2-8208-00A0244F82A5}";
    EXPECT_EQ(text(lib + "\\1.0"), "zorsetup Library");
    EXPECT_EQ(text(lib + "\\1.0\\0\\win32"), path);
    const std::vector<std::pair<std::string, std::string>> interfaces = {
        {"{1CDECF91-4CA8-11D2-9F4E-00001C600BCF}", "zorsetup"},
        {"{4E097402-BCF6-11D1-A3FF-0000C0B58EF5}", "ZorAsInfo"},
        {"{4E097403-BCF6-11D1-A3FF-0000C0B58EF5}", "AsConfig"},
        {"{4E097404-BCF6-11D1-A3FF-0000C0B58EF5}", "Volume"},
        {"{D634CBE0-57BD-11D1-B4E0-00AA003D3CB3}", "Config"}};
    for (const auto& [iid, name] : interfaces) {
        EXPECT_EQ(text("Interface\\" + iid), name);
        EXPECT_EQ(text("Interface\\" + iid + "\\TypeLib"), "{9F31AB41-102F-11D2-8208-00A0244F82A5}");
    }

    // The library's own DllUnregisterServer is called directly. RTLD_NOW resolves every symbol at
    // load time, and RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void* library = dlopen(ZORSETUP_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    auto unregister = reinterpret_cast<com::HRESULT (*)()>(dlsym(library, "DllUnregisterServer"));
    ASSERT_NE(unregister, nullptr);
    EXPECT_EQ(unregister(), com::S_OK);
    dlclose(library);
    // Every key checked above must be gone: the class, the ProgID, the type library and each
    // interface.
    EXPECT_FALSE(reg::key_exists(reg::HKEY_CLASSES_ROOT, setup));
    EXPECT_FALSE(reg::key_exists(reg::HKEY_CLASSES_ROOT, "zorsetup.ZorConfig"));
    EXPECT_FALSE(reg::key_exists(reg::HKEY_CLASSES_ROOT, lib));
    for (const auto& [iid, name] : interfaces)
        EXPECT_FALSE(reg::key_exists(reg::HKEY_CLASSES_ROOT, "Interface\\" + iid));
}

TEST_F(PluginHost, SavesTheTemplatesMethodByteExactAndOpensItAgainUnmodified) {
    zorhost::Host host;
    ASSERT_TRUE(host.ok()) << host.error();
    // new_document and save_document return 0 on success.
    ASSERT_EQ(host.new_document(), 0);
    ASSERT_TRUE(host.choose_template("Demo Injection"));
    EXPECT_EQ(host.setup().IsModified(), 1);  // an edit the host must save
    const std::string path = (folder_ / "demo.zor").string();
    ASSERT_EQ(host.save_document(path), 0);
    // A successful save clears the modified flag that choosing the template set.
    EXPECT_EQ(host.setup().IsModified(), 0);
    // The method as shown, kept to compare against the document reopened below.
    const Lines shown = host.shown_method();

    auto file = stg::CompoundFile::open(path, stg::Mode::read_only);
    ASSERT_TRUE(file);
    // The method is saved in a storage named "Zor" inside the document. Text holds the name and
    // description lines, and Data starts with the syringe line followed by the steps.
    auto zor = file->root().open_storage("Zor");
    ASSERT_TRUE(zor);
    EXPECT_EQ(stream_bytes(*zor, "Text"), utf16({"Demo Injection", "One injection from the sample's vial:",
                                                 "rinse, draw the sample, wait for the start, inject."}));
    const std::string data = stream_bytes(*zor, "Data");
    // Only the start of Data is compared: the syringe line and the first step, both as UTF-16 with
    // CR LF.
    EXPECT_EQ(data.substr(0, utf16({"10ul", "Rinse Needle(Wash2,2)"}).size()),
              utf16({"10ul", "Rinse Needle(Wash2,2)"}));
    EXPECT_NE(data.find(utf16({"[MACRO METHOD ENTRY]"})), std::string::npos);
    file->close();

    // Opening into a fresh document must show the same method and leave it unmodified, so a round
    // trip neither changes the method nor asks for a save.
    ASSERT_EQ(host.new_document(), 0);
    ASSERT_EQ(host.open_document(path), 0);
    EXPECT_EQ(host.shown_method(), shown);
    EXPECT_EQ(host.setup().IsModified(), 0);
    EXPECT_TRUE(box_texts().empty());
}

TEST_F(PluginHost, SavingTwiceIntoOneStorageReplacesBothStreams) {
    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.choose_template("Demo Injection"));
    auto file = stg::CompoundFile::create_in_memory();
    auto storage = stg::make_com_storage(file.root());
    ASSERT_EQ(host.setup().Save(storage.get()), 0);
    // If the second Save appended instead of replacing, Data would be longer than this first copy.
    const std::string first = stream_bytes(file.root(), "Data");
    ASSERT_EQ(host.setup().Save(storage.get()), 0);
    EXPECT_EQ(stream_bytes(file.root(), "Data"), first);
    EXPECT_TRUE(box_texts().empty());
}

// A storage whose stream "Data" takes two writes and refuses the rest ("Text" takes all).
class FailingStream final : public com::ComObject<stg::IStream> {
  public:
    explicit FailingStream(int allowed) : allowed_(allowed) {}
    com::HRESULT Read(void*, std::uint32_t, std::uint32_t* done) override {
        if (done) *done = 0;
        return com::S_OK;
    }
    com::HRESULT Write(const void*, std::uint32_t count, std::uint32_t* done) override {
        // The count drops on every call, including refused ones. With allowed_ at 2, the first two
        // writes pass (2 to 1, then 1 to 0) and the third is the first refused, as are all later
        // ones.
        if (allowed_-- <= 0) return com::STG_E_MEDIUMFULL;
        if (done) *done = count;
        return com::S_OK;
    }

  private:
    int allowed_;
};
class FailingStorage final : public com::ComObject<stg::IStorage> {
  public:
    // Data gets two writes, and every other stream gets 1000, which is far more than any save here
    // needs.
    com::HRESULT CreateStream(const char16_t* name, std::uint32_t, std::uint32_t, std::uint32_t,
                              stg::IStream** stream) override {
        *stream = new FailingStream(std::u16string(name) == u"Data" ? 2 : 1000);
        return com::S_OK;
    }
    // Every open fails, so nothing saved into this storage can be read back.
    com::HRESULT OpenStream(const char16_t*, void*, std::uint32_t, std::uint32_t,
                            stg::IStream** stream) override {
        *stream = nullptr;
        return com::STG_E_FILENOTFOUND;
    }
};

TEST_F(PluginHost, AFailedWriteIsReportedAndLeavesTheMethodModified) {
    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.choose_template("Demo Injection"));
    auto failing = com::ComPtr<stg::IStorage>::adopt(new FailingStorage);
    EXPECT_EQ(host.setup().Save(failing.get()), com::STG_E_MEDIUMFULL);
    // The third write to Data is the first refused, which matches the 3 in the expected box text.
    EXPECT_EQ(box_texts(), Lines{"couldnt write string 3"});
    // The failed save leaves the flag set, so the host still sees an edit to save.
    EXPECT_EQ(host.setup().IsModified(), 1);
}

// A step whose value does not pass its check: the plug-in's Save answers no, nothing is saved,
// the host says why in words, and the edit is still there to be saved.
TEST_F(PluginHost, ASaveWhoseStepDoesNotPassItsCheckAnswersNoAndTheHostSaysWhy) {
    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.choose_template("Demo Injection"));
    forms::Form& editor = *host.editor_form();
    // Selects the first step and types a value that its Times parameter does not accept, as the
    // expected box text shows.
    dynamic_cast<forms::ListBox*>(editor.find_component("method_box"))->select(0);
    dynamic_cast<forms::Edit*>(editor.find_component("Edit2"))->type_text("abc");
    const std::string path = (folder_ / "refused.zor").string();
    // The failure reaches the host both as the result code and as the words in document_failure,
    // checked next.
    EXPECT_EQ(host.save_document(path), zorsetup::result_no);
    EXPECT_NE(
        host.document_failure().find("the plug-in's Save answered that the method does not pass its check"),
        std::string::npos)
        << host.document_failure();
    EXPECT_EQ(box_texts(), Lines{"Parameter \"Times\" : abc is not a valid value."});
    EXPECT_EQ(host.setup().IsModified(), 1);
}

TEST_F(PluginHost, ALongMethodComesBackWhole) {
    // Description lines far beyond the 40,000 bytes a single read once took.
    Lines tmpl;
    Lines description;
    // Each line is 77 to 79 characters. With CR LF and two bytes per character that is 158 to 162
    // bytes, so 400 lines come to about 64,000 bytes of Text.
    for (int i = 0; i < 400; ++i) {
        description.push_back("line " + std::to_string(i) + " " + std::string(70, 'x'));
        // In the template a description line starts with "//". The memo is compared against the
        // lines without it.
        tmpl.push_back("//" + description.back());
    }
    tmpl.push_back("syringe:10ul");
    tmpl.push_back("Inject(Inj1)");
    write_template("Long", tmpl);
    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.choose_template("Long"));
    auto file = stg::CompoundFile::create_in_memory();
    auto storage = stg::make_com_storage(file.root());
    ASSERT_EQ(host.setup().Save(storage.get()), 0);
    // This proves the stream really exceeds the 40,000 bytes, so the round trip below tests what
    // the test name says.
    ASSERT_GT(stream_bytes(file.root(), "Text").size(), 40000u);
    // New clears the editor first, so the memo can only be filled by what Open reads from Text.
    ASSERT_EQ(host.setup().New(), 0);
    ASSERT_EQ(host.setup().Open(storage.get()), 0);
    auto* memo = host.editor_form()->find_component("method_descrip_box");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(dynamic_cast<forms::Memo*>(memo)->Lines.strings(), description);
}

TEST_F(PluginHost, AnUnknownSyringeIsKeptAndALoneCrEndsItsLine) {
    // The raw tail is W, a lone CR, X, then CR LF. Its length 10 must be given because the literal
    // holds zero bytes, at which a plain char pointer constructor would stop.
    auto file = document_of(utf16({"99ul", "Inject(Inj1)"}) + std::string("W\0\r\0X\0\r\0\n\0", 10),
                            utf16({"", "desc"}));
    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    auto storage = stg::make_com_storage(file.root());
    ASSERT_EQ(host.setup().Open(storage.get()), 0);
    // The unknown syringe is reported once but not dropped. The next lines check that it is shown
    // and saved again unchanged.
    EXPECT_EQ(box_texts(), Lines{"The method's syringe \"99ul\" is not in the configuration."});
    const Lines shown = host.shown_method();
    ASSERT_GE(shown.size(), 5u);
    // Index 0 is the template line and index 2 is Inject(Inj1). W and X at 3 and 4 show that the
    // lone CR after W ended a line of its own.
    EXPECT_EQ(shown[1], "syringe: 99ul");
    EXPECT_EQ(shown[3], "W");
    EXPECT_EQ(shown[4], "X");
    // Saved again, the document keeps its syringe.
    auto copy = stg::CompoundFile::create_in_memory();
    auto out = stg::make_com_storage(copy.root());
    ASSERT_EQ(host.setup().Save(out.get()), 0);
    // "99ul" plus CR LF is 6 characters, or 12 bytes as UTF-16.
    EXPECT_EQ(stream_bytes(copy.root(), "Data").substr(0, 12), utf16({"99ul"}));
}

TEST_F(PluginHost, ReadsCrLfLoneCrAndLoneLfAsTheDriverDoes) {
    // The bytes of DriverDocument.cr_lf_a_lone_cr_and_a_lone_lf_each_end_one_line_as_the_plug_in_reads_them:
    // the driver reads them as 10ul, Wash(), Inject(Inj1), Wash().
    const std::string text = "10ul\rWash()\nInject(Inj1)\r\nWash()";
    std::string bytes;
    // Each character gets a following zero byte, with no line end added. The last Wash() therefore
    // ends at the end of the stream, which must still count as a line.
    for (char c : text) bytes += std::string{c, '\0'};
    // The first Text line is empty, and so is the template name shown in the expected lines below.
    auto file = document_of(bytes, utf16({"", "desc"}));
    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    auto storage = stg::make_com_storage(file.root());
    ASSERT_EQ(host.setup().Open(storage.get()), 0);
    EXPECT_EQ(host.shown_method(),
              (Lines{"template: ", "syringe: 10ul", "Wash()", "Inject(Inj1)", "Wash()"}));
}

TEST_F(PluginHost, AStreamWithoutALineIsRefusedAndTheEditorKeepsItsMethod) {
    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.choose_template("Demo Injection"));
    const Lines before = host.shown_method();
    auto file = stg::CompoundFile::create_in_memory();
    // Both streams exist but are empty. This gives the corrupt-document result, as opposed to the
    // missing-stream result further down.
    ASSERT_TRUE(file.root().create_stream("Data", false));
    ASSERT_TRUE(file.root().create_stream("Text", false));
    auto storage = stg::make_com_storage(file.root());
    EXPECT_EQ(host.setup().Open(storage.get()), com::STG_E_DOCFILECORRUPT);
    EXPECT_EQ(host.shown_method(), before);
    auto empty = stg::CompoundFile::create_in_memory();
    auto nothing = stg::make_com_storage(empty.root());
    // A storage without a Data stream gives a different code and a different box. In both cases
    // the method chosen before stays in the editor.
    EXPECT_EQ(host.setup().Open(nothing.get()), com::STG_E_FILENOTFOUND);
    EXPECT_EQ(host.shown_method(), before);
    EXPECT_EQ(box_texts(), (Lines{"The document holds no method: its stream \"Data\" has no line.",
                                  "cant open stream Data"}));
}

TEST_F(PluginHost, WithoutAnEditorTheDocumentMethodsRefuseInsteadOfCrashing) {
    com::ComPtr<zorsetup::Izorsetup> setup;
    // The object is made directly, without CreateVisual, so it has no editor. Every document
    // method must answer E_UNEXPECTED while the fixed queries still answer.
    ASSERT_EQ(com::co_create_instance(zorsetup::CLSID_TZorSetup, nullptr, com::CLSCTX_INPROC_SERVER,
                                      zorsetup::Izorsetup::iid, setup.put_void()),
              com::S_OK);
    auto file = stg::CompoundFile::create_in_memory();
    auto storage = stg::make_com_storage(file.root());
    EXPECT_EQ(setup->New(), com::E_UNEXPECTED);
    EXPECT_EQ(setup->Save(storage.get()), com::E_UNEXPECTED);
    EXPECT_EQ(setup->Open(storage.get()), com::E_UNEXPECTED);
    EXPECT_EQ(setup->IsModified(), 0);
    EXPECT_EQ(setup->PageCount(), 0);
    EXPECT_EQ(setup->CanBeSaved(), 1);
    EXPECT_EQ(setup->CanBePrinted(), 1);
    EXPECT_EQ(std::u16string(setup->GetMenuString(7)), u"ZOR");
    EXPECT_EQ(setup->GetMenuFlags(7), 0);
    com::ComPtr<zorsetup::Volume> volume;
    // This class does not answer for the Volume interface.
    EXPECT_EQ(setup->QueryInterface(zorsetup::Volume::iid, volume.put_void()), com::E_NOINTERFACE);

    // After the host destroyed the editor's window, the same.
    const auto parent = platform::window::create_window(
        "TZorHostTest", 0, [](auto, auto, auto, auto) -> platform::window::Result { return 0; });
    // CreateVisual returns a nonzero handle once the editor exists. After that, New succeeds.
    ASSERT_NE(setup->CreateVisual(parent), 0u);
    EXPECT_EQ(setup->New(), com::S_OK);
    // Destroying the host's parent window takes the editor's window with it, so the document
    // methods refuse again.
    platform::window::destroy_window(parent);
    EXPECT_EQ(setup->New(), com::E_UNEXPECTED);
    EXPECT_EQ(setup->Save(storage.get()), com::E_UNEXPECTED);
}

TEST_F(PluginHost, TheLibraryStaysLoadedWhileItsEditorWindowExists) {
    const auto parent = platform::window::create_window(
        "TZorHostTest", 0, [](auto, auto, auto, auto) -> platform::window::Result { return 0; });
    {
        com::ComPtr<zorsetup::Izorsetup> setup;
        // The interface pointer is released at the end of this block, but the editor window made
        // by CreateVisual stays under parent.
        ASSERT_EQ(com::co_create_instance(zorsetup::CLSID_TZorSetup, nullptr, com::CLSCTX_INPROC_SERVER,
                                          zorsetup::Izorsetup::iid, setup.put_void()),
                  com::S_OK);
        ASSERT_NE(setup->CreateVisual(parent), 0u);
    }
    com::co_free_unused_libraries();
    // With no reference left, the library still counts as loaded while its window exists.
    EXPECT_EQ(com::loaded_library_count(), 1u);
    platform::window::destroy_window(parent);
    // Once the window is gone, freeing unused libraries unloads it.
    com::co_free_unused_libraries();
    EXPECT_EQ(com::loaded_library_count(), 0u);
}

TEST_F(PluginHost, LoadsUsesAndUnloadsAHundredTimes) {
    for (int i = 0; i < 100; ++i) {
        zorhost::Host host;
        // The iteration number is streamed into the message, so a failure shows which round broke.
        ASSERT_TRUE(host.ok()) << i;
        ASSERT_TRUE(host.choose_template("Demo Injection"));
        auto file = stg::CompoundFile::create_in_memory();
        auto storage = stg::make_com_storage(file.root());
        ASSERT_EQ(host.setup().Save(storage.get()), 0);
        int pages = 0;
        EXPECT_FALSE(host.print_pages(&pages).empty());
        host.close();
        // Each round must unload the library completely. Otherwise a leak would build up over the
        // 100 loads.
        ASSERT_EQ(com::loaded_library_count(), 0u) << i;
    }
}

TEST_F(PluginHost, PrintsEveryPageOnTheHostsDeviceContext) {
    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.choose_template("Demo Injection"));
    int pages = 0;
    // The printed lines come back as text, and pages counts the pages printed.
    const Lines lines = host.print_pages(&pages);
    EXPECT_EQ(pages, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Syringe: 10ul"), lines.end());
}

#ifdef ZORHOST_PDF
TEST_F(PluginHost, PrintsEveryPageIntoAPdfFile) {
    Lines tmpl = {"//Long print", "syringe:10ul"};
    // With 4 printed lines each, the 40 steps give 160 lines.
    for (int i = 0; i < 40; ++i) tmpl.push_back("Rinse Needle(Wash2,2)");  // 4 lines each
    tmpl.push_back("[MACRO Rinse Needle]");
    tmpl.push_back("Station;WASH_STATION");
    tmpl.push_back("Times ();2;1;10");
    tmpl.push_back("REPEAT(Times)");
    tmpl.push_back("WASH(Station,1)");
    tmpl.push_back("END()");
    write_template("Long print", tmpl);
    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.choose_template("Long print"));
    const std::string pdf = (folder_ / "long.pdf").string();
    {
        // The session and the device context end with this block, before the page count and words
        // are read back from the file.
        platform::forms_qt::PrintingSession qt;
        platform::forms_qt::PdfDeviceContext dc(pdf, "Long print");
        EXPECT_EQ(host.print_to(dc), 4);  // 3 + 40 x 4 = 163 lines
        EXPECT_TRUE(dc.ok());
    }
    EXPECT_EQ(platform::forms_qt::testing::pdf_pages(pdf), 4);
    // rfind with position 0 can only match at the start, so this checks that page 1 begins with
    // these words.
    const std::string first = platform::forms_qt::testing::pdf_words(pdf, 1);
    EXPECT_EQ(
        first.rfind("Long print Syringe: 10ul 01 Rinse Needle Station Wash2 Times 2 02 Rinse Needle", 0), 0u)
        << first;
    // Lines 151 to 163: the end of step 37, then steps 38 to 40.
    EXPECT_EQ(platform::forms_qt::testing::pdf_words(pdf, 4),
              "Times 2 38 Rinse Needle Station Wash2 Times 2 39 Rinse Needle Station Wash2 Times 2 "
              "40 Rinse Needle Station Wash2 Times 2");
    EXPECT_EQ(box_texts(), Lines{});
}
#endif

TEST_F(PluginHost, AnswersTheVialAndTrayQuestions) {
    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    auto& info = host.info();
    auto& config = host.as_config();
    // Vial 0 is refused. The same unknown tray gives result_unknown_tray when the last argument is
    // 0 and plain result_no when it is 1.
    EXPECT_EQ(info.ValidateVial(u"Tray1:0", u"", 0), zorsetup::result_no);
    EXPECT_EQ(info.ValidateVial(u"Tray1:5", u"", 0), 0);
    EXPECT_EQ(info.ValidateVial(u"Nowhere:5", u"", 0), zorsetup::result_unknown_tray);
    EXPECT_EQ(info.ValidateVial(u"Nowhere:5", u"", 1), zorsetup::result_no);

    com::Bstr next;
    // Tray1 uses the VT96 type of 8 by 12, which is 96 vials. Vial 96 is its last, so there is no
    // next vial.
    EXPECT_EQ(info.GetNextVial(next.put(), u"Tray1:96", u"Tray1"), 0);
    EXPECT_EQ(next.text(), "");
    // An empty position gives the first vial of the named tray.
    EXPECT_EQ(info.GetNextVial(next.put(), u"", u"Tray4"), 0);
    EXPECT_EQ(next.text(), "Tray4:1");
    EXPECT_EQ(info.GetNextVial(next.put(), u"", u"Nowhere"), zorsetup::result_unknown_tray);

    com::SAFEARRAY* names = nullptr;
    com::SAFEARRAY* sizes = nullptr;
    std::int16_t deflt = -1;
    ASSERT_EQ(info.GetTrayInformation(&names, &sizes, &deflt), 0);
    std::int32_t upper = -1;
    com::safe_array_get_ubound(names, 1, &upper);
    // With the indices starting at 0 (element 2 is Tray3), an upper bound of 4 means five trays.
    EXPECT_EQ(upper, 4);
    std::int32_t k = 2;
    com::Bstr name;
    std::uint16_t size = 0;
    com::safe_array_get_element(names, &k, name.put());
    com::safe_array_get_element(sizes, &k, &size);
    EXPECT_EQ(name.text(), "Tray3");
    EXPECT_EQ(size, 54);
    com::safe_array_destroy(names);
    com::safe_array_destroy(sizes);

    // Position to indices: Tray1's type is numbered across ("Row Length X" 0), Tray3's not.
    com::Bstr tray;
    com::BSTR pos = com::bstr_from_text("Tray1:3");
    std::int32_t tray_index = 0, vial_index = 0;
    // 1 converts a position to indices. The tray index counts from 1, so Tray1 is 1.
    EXPECT_EQ(config.ConvertVialPosition(1, tray.put(), &pos, &tray_index, &vial_index), 0);
    EXPECT_EQ(tray_index, 1);
    EXPECT_EQ(vial_index, 17);
    EXPECT_EQ(tray.text(), "Tray1");
    com::sys_free_string(pos);
    pos = com::bstr_from_text("Tray3:3");
    EXPECT_EQ(config.ConvertVialPosition(1, tray.put(), &pos, &tray_index, &vial_index), 0);
    EXPECT_EQ(tray_index, 3);
    // Tray3's type is not numbered across, so vial 3 keeps index 3.
    EXPECT_EQ(vial_index, 3);
    // Indices to position: the vials of the trays in front, then the index (not one tray more).
    tray_index = 2;
    vial_index = 3;
    // 0 converts indices back to a position. Tray index 2 is Tray2, so only Tray1's 96 vials are
    // in front: 96 + 3 = 99.
    EXPECT_EQ(config.ConvertVialPosition(0, tray.put(), &pos, &tray_index, &vial_index), 0);
    EXPECT_EQ(com::text_from_bstr(pos), "99");
    // With five trays, index 6 names no tray.
    tray_index = 6;
    EXPECT_EQ(config.ConvertVialPosition(0, tray.put(), &pos, &tray_index, &vial_index),
              zorsetup::result_bad_position);
    com::sys_free_string(pos);

    com::Bstr vial_pos;
    // Tray5 is the last tray, so both answers are empty.
    EXPECT_EQ(config.GetNextTray(u"Tray5", vial_pos.put(), tray.put()), 0);
    EXPECT_EQ(tray.text(), "");
    EXPECT_EQ(vial_pos.text(), "");
    // A null tray starts from the beginning: the first tray and its first vial.
    EXPECT_EQ(config.GetNextTray(nullptr, vial_pos.put(), tray.put()), 0);
    EXPECT_EQ(tray.text(), "Tray1");
    EXPECT_EQ(vial_pos.text(), "Tray1:1");

    // A null volume is not read.
    EXPECT_EQ(info.GetInjectionVolumeFromMethod(nullptr, nullptr), zorsetup::result_no);
}

TEST_F(PluginHost, VisualizeListTakesTheHostsVialsAndGivesTheChosenOnesBack) {
    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    // Three positions and only one type: the missing types count as 0, nothing is read past.
    com::SAFEARRAY* positions = com::safe_array_create_vector(com::VT_BSTR, 1, 3);
    com::SAFEARRAY* types = com::safe_array_create_vector(com::VT_I4, 0, 1);
    const char* texts[] = {"Tray1:13", "Tray1:2", "Tray1:40"};
    for (std::int32_t i = 1; i <= 3; ++i) {
        com::Bstr t(texts[i - 1]);
        com::safe_array_put_element(positions, &i, t.get());
    }
    std::int32_t zero = 0, one = 1;
    com::safe_array_put_element(types, &zero, &one);
    com::BSTR tray = com::bstr_from_text("Tray1");
    // Clears the selection, selects vials 5 to 6 by range and confirms. The host should get back
    // exactly those two.
    boxes_->on_next_form([&](forms::Form& form) {
        auto* add = dynamic_cast<forms::Button*>(form.find_component("add_button"));
        auto* deselect = dynamic_cast<forms::Button*>(form.find_component("deselect_button"));
        auto* from = dynamic_cast<forms::Edit*>(form.find_component("from_box"));
        auto* to = dynamic_cast<forms::Edit*>(form.find_component("to_box"));
        auto* range = dynamic_cast<forms::Button*>(form.find_component("add_vials_button"));
        deselect->click();
        from->Text = "5";
        to->Text = "6";
        range->click();
        add->click();
    });
    EXPECT_EQ(host.info().VisualizeList(host.host_window(), 0, &positions, &types, &tray), 0);
    EXPECT_EQ(com::text_from_bstr(tray), "Tray1");
    std::int32_t low = -1, high = -1;
    com::safe_array_get_lbound(positions, 1, &low);
    com::safe_array_get_ubound(positions, 1, &high);
    // The array comes back starting at 0 and holding two positions, so element 0 is Tray1:5 and
    // element 1 is Tray1:6.
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 1);
    com::Bstr first;
    std::int32_t i = 1;
    com::safe_array_get_element(positions, &i, first.put());
    EXPECT_EQ(first.text(), "Tray1:6");
    com::VarType vt = com::VT_EMPTY;
    com::safe_array_get_vartype(types, &vt);
    EXPECT_EQ(vt, com::VT_I4);

    // Closed by its caption (the provider closes it as cancelled): "no", not the previous
    // opening's vials.
    EXPECT_EQ(host.info().VisualizeList(host.host_window(), 0, &positions, &types, &tray),
              zorsetup::result_no);
    com::safe_array_get_ubound(positions, 1, &high);
    // The upper bound is still 1, so the two vials from the previous opening were not handed back
    // again.
    EXPECT_EQ(high, 1);

    // Cancelled: the arrays stay as they came.
    boxes_->on_next_form([](forms::Form& form) {
        dynamic_cast<forms::Button*>(form.find_component("close_button"))->click();
    });
    EXPECT_EQ(host.info().VisualizeList(host.host_window(), 0, &positions, &types, &tray),
              zorsetup::result_no);
    com::safe_array_get_ubound(positions, 1, &high);
    EXPECT_EQ(high, 1);
    com::safe_array_destroy(positions);
    com::safe_array_destroy(types);
    com::sys_free_string(tray);
}

TEST_F(PluginHost, VisualizeListTakesAndGivesMoreThanAThousandVials) {
    // Tray1 made a 40 x 40 tray: 1600 vials.
    std::ifstream in(folder_ / "methods" / "latest_zor.pol", std::ios::binary);
    std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The type's 8 by 12 rows and columns are replaced with 40 by 40, which gives 1600 vials.
    const std::string plain = "TRAY_TYPE;VT96;8;12;";
    ASSERT_NE(config.find(plain), std::string::npos);
    config.replace(config.find(plain), plain.size(), "TRAY_TYPE;VT96;40;40;");
    // The temporary stream is flushed and closed at the end of this statement, before the Host
    // below reads the configuration.
    std::ofstream(folder_ / "methods" / "latest_zor.pol", std::ios::binary) << config;

    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    // 1200 of the host's vials, with types for the first five only.
    com::SAFEARRAY* positions = com::safe_array_create_vector(com::VT_BSTR, 0, 1200);
    com::SAFEARRAY* types = com::safe_array_create_vector(com::VT_I4, 0, 5);
    for (std::int32_t i = 0; i < 1200; ++i) {
        com::Bstr t("Tray1:" + std::to_string(i + 1));
        com::safe_array_put_element(positions, &i, t.get());
    }
    com::BSTR tray = com::bstr_from_text("Tray1");
    // The host's vials are shown selected: "Add vials" gives them all back.
    boxes_->on_next_form(
        [](forms::Form& form) { dynamic_cast<forms::Button*>(form.find_component("add_button"))->click(); });
    ASSERT_EQ(host.info().VisualizeList(host.host_window(), 0, &positions, &types, &tray), 0);
    std::int32_t high = -1;
    com::safe_array_get_ubound(positions, 1, &high);
    // All 1200 come back, with the last one unchanged.
    EXPECT_EQ(high, 1199);
    com::Bstr last;
    com::safe_array_get_element(positions, &high, last.put());
    EXPECT_EQ(last.text(), "Tray1:1200");

    // Every vial of the tray chosen: all 1600 come back, in ascending order.
    boxes_->on_next_form([](forms::Form& form) {
        dynamic_cast<forms::Button*>(form.find_component("select_all_button"))->click();
        dynamic_cast<forms::Button*>(form.find_component("add_button"))->click();
    });
    ASSERT_EQ(host.info().VisualizeList(host.host_window(), 0, &positions, &types, &tray), 0);
    com::safe_array_get_ubound(positions, 1, &high);
    // Selecting every vial returns 1600, more than the 1200 the host sent, so the array must grow.
    EXPECT_EQ(high, 1599);
    com::safe_array_get_element(positions, &high, last.put());
    EXPECT_EQ(last.text(), "Tray1:1600");
    com::safe_array_destroy(positions);
    com::safe_array_destroy(types);
    com::sys_free_string(tray);
}

TEST_F(PluginHost, ARunningTaskWeaverIsBroughtToTheFrontAndOnlyOtherwiseOneIsStarted) {
    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    const std::string key = "\\SOFTWARE\\Velorand\\Chromarq\\Devices\\ZOR\\Settings";
    // No Executable is configured yet, so this must neither activate nor start anything.
    host.setup().ExecuteCommand(14996);  // nothing configured: nothing happens
    // Two arguments, neither of which a shell reads.
    const fs::path blank = folder_ / "two words";
    const fs::path semicolon = folder_ / "a;b";
    ASSERT_TRUE(reg::set_string_value(reg::HKEY_LOCAL_MACHINE, key, "Executable", "/usr/bin/touch"));
    ASSERT_TRUE(reg::set_string_value(reg::HKEY_LOCAL_MACHINE, key, "Parameters",
                                      "\"" + blank.string() + "\" " + semicolon.string()));

    // One runs in this process: it comes to the front, none is started.
    int activations = 0;
    // A window of the class TTask_Weaver in this process, counting the times it becomes active.
    const auto weaver = platform::window::create_window(
        "TTask_Weaver", 0, [&](auto, std::uint32_t message, auto wparam, auto) -> platform::window::Result {
            if (message == platform::window::WM_ACTIVATE && wparam == platform::window::WA_ACTIVE)
                ++activations;
            return 0;
        });
    host.setup().ExecuteCommand(14996);
    // The activation arrives as a message, so it is only counted once the messages are processed.
    platform::window::process_messages();
    EXPECT_EQ(activations, 1);
    platform::window::destroy_window(weaver);

    // One runs in another process on the desktop: the same.
    {
        // The same class of window, but in a separate process started from COM_TEST_SERVER_PATH.
        // It reports its activation as a line.
        com_test::WindowPeer other(COM_TEST_SERVER_PATH, "TTask_Weaver");
        ASSERT_TRUE(other.ok());
        host.setup().ExecuteCommand(14996);
        EXPECT_EQ(other.next_line(), "activated");
    }
    host.setup().ExecuteCommand(14999);  // no such command
    // Up to here neither file exists, so no earlier command started the program.
    EXPECT_FALSE(fs::exists(blank));

    // None runs: the configured program is started with its parameters.
    host.setup().ExecuteCommand(14996);
    // The started program runs on its own, so this polls for up to 500 times 10 ms, which is 5 s,
    // until both files appear.
    for (int i = 0; i < 500 && !(fs::exists(blank) && fs::exists(semicolon)); ++i) usleep(10'000);
    EXPECT_TRUE(fs::exists(blank));
    EXPECT_TRUE(fs::exists(semicolon));
    EXPECT_FALSE(fs::exists(folder_ / "\"two"));
}

TEST_F(PluginHost, TheInPlaceMenuCarriesTheCommandIdsAndTheButtonImageIsThere) {
    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    const auto menu = host.setup().GetInPlaceMenu();
    EXPECT_NE(menu, 0u);
    // A second call returns the same handle, not a new menu.
    EXPECT_EQ(host.setup().GetInPlaceMenu(), menu);
    using Item = std::pair<std::string, std::int32_t>;
    // The captions go with the command ids that the other tests pass to ExecuteCommand.
    EXPECT_EQ(host.in_place_menu(),
              (std::vector<Item>{
                  {"Reset Zor", 14998}, {"Reload Zor Configuration", 14997}, {"Task Weaver", 14996}}));
    // The button image: one 70 x 70 picture, the same for both classes.
    const auto image = host.setup().GetButtonImage();
    int width = 0, height = 0;
    ASSERT_TRUE(forms::get_image_size(image, width, height));
    EXPECT_EQ(width, 70);
    EXPECT_EQ(height, 70);
    EXPECT_EQ(forms::get_image_count(image), 1);
    com::ComPtr<zorsetup::Config> config;
    ASSERT_EQ(com::co_create_instance(zorsetup::CLSID_TConfig, nullptr, com::CLSCTX_INPROC_SERVER,
                                      zorsetup::Config::iid, config.put_void()),
              com::S_OK);
    // Config's class answers with the same image handle as the setup class.
    EXPECT_EQ(config->GetButtonImage(), image);
    // The image handle does not name a menu.
    EXPECT_EQ(forms::find_menu(image), nullptr);
}

TEST_F(PluginHost, TabOnTheEditorMovesBetweenItsControlsAndOtherMessagesPass) {
    zorhost::Host host;
    ASSERT_TRUE(host.ok());
    auto* editor = host.editor_form();
    ASSERT_NE(editor, nullptr);
    zorsetup::HostMessage tab{host.editor_window(), forms::keys::key_down_message, forms::keys::tab};
    // A Tab on the editor's window is handled, returns 1, and gives the editor an active control.
    EXPECT_EQ(host.setup().CompPreTranslate(&tab), 1);
    forms::Control* first = editor->ActiveControl;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(host.setup().CompPreTranslate(&tab), 1);
    EXPECT_NE(editor->ActiveControl, first);
    tab.shift_down = true;
    // Shift+Tab moves back, so after one step forward and one back the first control is active
    // again.
    EXPECT_EQ(host.setup().CompPreTranslate(&tab), 1);
    EXPECT_EQ(editor->ActiveControl, first);
    zorsetup::HostMessage other{host.editor_window(), forms::keys::key_down_message, 'A'};
    // Only Tab is taken. Other keys, a Tab aimed at the host's window and a null message all
    // return 0, which leaves them to the host.
    EXPECT_EQ(host.setup().CompPreTranslate(&other), 0);
    zorsetup::HostMessage elsewhere{host.host_window(), forms::keys::key_down_message, forms::keys::tab};
    EXPECT_EQ(host.setup().CompPreTranslate(&elsewhere), 0);
    EXPECT_EQ(host.setup().CompPreTranslate(nullptr), 0);
}

}  // namespace
