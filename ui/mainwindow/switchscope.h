#pragma once

// Sets an engine switch for the lifetime of the object and puts the old
// value back on every path.
class CSwitchScope {
public:
    CSwitchScope(int (*get)(), void (*set)(int), int value) : m_Set(set), m_iOld(get()) { set(value); }
    ~CSwitchScope() { m_Set(m_iOld); }
    CSwitchScope(const CSwitchScope&) = delete;
    CSwitchScope& operator=(const CSwitchScope&) = delete;

private:
    void (*m_Set)(int);
    int m_iOld;
};
