#pragma once

/** While one exists on a thread, child processes forked by that thread end
    when this process ends, even when it is killed or crashes: the window's
    browser runs in such a helper, which must not outlive the plug-in. Where
    the system manages its web views' processes itself, this does nothing. */
class HelperTether
{
public:
    HelperTether();
    ~HelperTether();

    HelperTether (const HelperTether&) = delete;
    HelperTether& operator= (const HelperTether&) = delete;
};
