# Unit tests the Windows suite leaves out, each for a stated reason.
set(SHR_WINDOWS_LEFT_OUT_TESTS
  # Signals are POSIX's: a Windows child has no way to end "by a signal".
  Child.ASignalGivesMinusOne RunHookCheck.ASignalGivesMinusOne
  InterruptsDeferred.NestOnOneThreadAndHoldTheInterruptUntilTheOuterOneEnds
  # Wine 8 cannot make the link this test needs: MinGW's std::filesystem does
  # not create symbolic links, Wine's CreateSymbolicLinkW makes links that
  # directory listings and attribute queries do not show, and junctions fail
  # with ERROR_NOT_SUPPORTED.
  SandboxHome.RemovalDoesNotFollowALinkToAnOutsideFolder
  # A leftover of a Windows child is in the child's job and ends with the run,
  # so there is nothing left for the sweep to spare or to find.
  EndDescendantsCarrying.LeavesOthersAlone
  # The child looks for the descriptor in Linux's /proc; a Windows child gets
  # only the handles on its explicit inheritance list.
  Child.GetsNoDescriptorButItsStandardStreams)
