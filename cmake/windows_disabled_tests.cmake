# Unit tests the Windows suite leaves out, each for a stated reason. Read by
# CTest after the discovered tests of tests/unit.

# Signals are POSIX's: a Windows child has no way to end "by a signal".
set_tests_properties(Child.ASignalGivesMinusOne RunHookCheck.ASignalGivesMinusOne PROPERTIES DISABLED TRUE)

# Wine 8 cannot make the link this test needs: MinGW's std::filesystem does not
# create symbolic links, Wine's CreateSymbolicLinkW makes links that directory
# listings and attribute queries do not show, and junctions fail with
# ERROR_NOT_SUPPORTED.
set_tests_properties(SandboxHome.RemovalDoesNotFollowALinkToAnOutsideFolder PROPERTIES DISABLED TRUE)


# A leftover of a Windows child is in the child's job and ends with the run,
# so there is nothing left for the sweep to spare or to find.
set_tests_properties(EndDescendantsCarrying.LeavesOthersAlone PROPERTIES DISABLED TRUE)

# The child looks for the descriptor in Linux's /proc; a Windows child gets
# only the handles on its explicit inheritance list.
set_tests_properties(Child.GetsNoDescriptorButItsStandardStreams PROPERTIES DISABLED TRUE)
