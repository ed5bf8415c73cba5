/*
 * Keeps what the app has asked for and turns a test's answers into calls that run later. The
 * protected overrides only record handlers: one slot for a sign-in, a first-in first-out queue for
 * credential-state queries, one slot for the revocation handler. inject() takes the matching
 * handler, binds it to its result and appends the closure to m_queue; updateImpl() runs the
 * closures in order. An answer therefore needs a recorded request first and an update afterwards.
 */
#pragma once

#include "sdk/Sandbox.hpp"
#include "sdk/apple/AppleSdk.hpp"

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace vantrel::testing {

// Sign in with Apple for tests, as on a device that has it: requests wait until a test
// answers them with inject(), and the answers reach the app only through update(), the
// per-frame pumping.
//
// Events: "credential" {user, token?, given?, family?} or "other_credential" answer the
// pending sign-in; "login_error" {code, text} fails it; "state" {state} (the number) answers
// the pending credential-state query; "state_error" {code, text} fails it; "revoked" raises
// the revocation notice.
class FakeAppleSdk final : public sdk::AppleSdk, public sdk::Sandbox {
public:
    FakeAppleSdk() : Sandbox("apple") {}

    // True means an answer was queued, not delivered. An unknown event, or one with nothing
    // waiting for it, gives false and queues nothing.
    bool inject(const std::string& event, const nlohmann::json& f) override
    {
        if (event == "credential" || event == "other_credential" || event == "login_error") {
            if (!m_login)
                return false;
            // Emptying the slot here gives each sign-in one answer: a second inject() before
            // another sign-in returns false.
            Login login = std::move(*m_login);
            m_login.reset();
            if (event == "login_error") {
                sdk::AppleAuthorizationError error{sdk::AppleAuthorizationErrorCode(f.value("code", 1000)), f.value("text", "")};
                m_queue.push_back([login, error] { login.onError(error); });
                return true;
            }
            // For "other_credential" this stays as constructed, so the app gets a success without
            // an Apple ID.
            sdk::AppleCredential credential;
            if (event == "credential") {
                sdk::AppleIdCredential id;
                id.user = f.value("user", "");
                if (f.contains("token")) {
                    std::string token = f["token"];
                    // The token travels as raw bytes without a terminator: "tok" becomes the three
                    // bytes t, o, k.
                    id.identityToken = std::vector<std::uint8_t>(token.begin(), token.end());
                }
                // With neither part given, fullName is not assigned at all, which differs from a
                // name with empty parts.
                if (f.contains("given") || f.contains("family")) {
                    sdk::ApplePersonName name;
                    if (f.contains("given"))
                        name.givenName = f["given"].get<std::string>();
                    if (f.contains("family"))
                        name.familyName = f["family"].get<std::string>();
                    id.fullName = name;
                }
                credential.appleId = id;
            }
            m_queue.push_back([login, credential] { login.onSuccess(credential); });
            return true;
        }
        if (event == "state" || event == "state_error") {
            if (m_stateQueries.empty())
                return false;
            StateQuery query = std::move(m_stateQueries.front());
            m_stateQueries.pop_front();
            if (event == "state") {
                auto state = sdk::AppleCredentialState(f.value("state", 0));
                m_queue.push_back([query, state] { query.onState(state); });
            } else {
                sdk::AppleAuthorizationError error{sdk::AppleAuthorizationErrorCode(f.value("code", 1000)), f.value("text", "")};
                m_queue.push_back([query, error] { query.onError(error); });
            }
            return true;
        }
        if (event == "revoked") {
            if (!m_revoked)
                return false;
            // Copied, not moved, so the handler stays installed and the notice can be raised
            // again.
            auto revoked = m_revoked;
            m_queue.push_back([revoked] { revoked("revoked"); });
            return true;
        }
        return false;
    }

    bool loginPending() const { return m_login.has_value(); }
    const sdk::AppleLoginArgs& lastLoginArgs() const { return m_lastArgs; }
    // User ids still unanswered, oldest first. An id leaves as soon as inject() answers it, even
    // before the delivery.
    std::vector<std::string> stateQueries() const
    {
        std::vector<std::string> ids;
        for (auto& q : m_stateQueries)
            ids.push_back(q.userId);
        return ids;
    }
    bool revocationHandlerInstalled() const { return bool(m_revoked); }

protected:
    void loginImpl(const sdk::AppleLoginArgs& args, CredentialHandler onSuccess, ErrorHandler onError) override
    {
        m_lastArgs = args;
        // A newer sign-in replaces a pending one, whose handlers are then dropped without a call.
        m_login = Login{std::move(onSuccess), std::move(onError)};
    }
    void credentialStateImpl(const std::string& userId, StateHandler onState, ErrorHandler onError) override
    {
        m_stateQueries.push_back({userId, std::move(onState), std::move(onError)});
    }
    void setRevokedImpl(RevokedHandler onRevoked) override { m_revoked = std::move(onRevoked); }
    void updateImpl() override
    {
        // The queue is taken out before any handler runs, so an answer injected from inside a
        // handler waits for the next update and does not grow the vector being walked.
        auto due = std::move(m_queue);
        m_queue.clear();
        for (auto& deliver : due)
            deliver();
    }

private:
    struct Login {
        CredentialHandler onSuccess;
        ErrorHandler onError;
    };
    struct StateQuery {
        std::string userId;
        StateHandler onState;
        ErrorHandler onError;
    };
    std::optional<Login> m_login;
    sdk::AppleLoginArgs m_lastArgs;
    std::deque<StateQuery> m_stateQueries;
    RevokedHandler m_revoked;
    std::vector<std::function<void()>> m_queue;
};

} // namespace vantrel::testing
