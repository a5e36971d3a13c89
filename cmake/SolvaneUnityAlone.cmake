# Sources a unity build (SOLVANE_UNITY_BUILD) compiles on their own: each
# defines, in an anonymous namespace, a name that another source of the same
# target defines too, which is fine in a file of its own and a redefinition
# in a shared batch. Pairs of target and source; included after every target
# exists.
set(_solvane_unity_alone
  SolvaneBackendCore backend/ConnectionLoop.cpp
  Account src/Account/SupabaseAuthClient.cpp
  Onboarding src/Onboarding/OnboardingSteps.cpp
  PlatformDesktopEffects src/Platform/DesktopEffects/DesktopMotionPreference.cpp
  PlatformDesktopEffects src/Platform/DesktopEffects/X11WindowOcclusion.cpp
  Preferences src/Preferences/UserProfile.cpp
  Rewrite src/Rewrite/RewriteCoordinator.cpp
  Rewrite src/Rewrite/ScreenshotPopupCoordinator.cpp
  AIClientTests tests/AIClient/TranscriptionClientTest.cpp
  AccountTests tests/Account/StubAccountServiceTest.cpp
  AccountTests tests/Account/SupabaseAccountServiceTest.cpp
  AudioInputTests tests/AudioInput/OutputVolumeDuckerTest.cpp
  MenubarUITests tests/MenubarUI/ToastTest.cpp
  PlatformDesktopX11Tests tests/PlatformDesktop/WebEngineTreeX11Test.cpp
  PopupX11Tests tests/Popup/RewriteHUDX11Test.cpp
  PreferencesTests tests/Preferences/PreferencesTest.cpp
  RewriteTests tests/Rewrite/ScreenshotPopupCoordinatorTest.cpp
  SettingsTests tests/Settings/LocalPanesViewTest.cpp
  SettingsTests tests/Settings/PlanBillingPaneTest.cpp
  SettingsTests tests/Settings/SettingsWindowTest.cpp
)
while(_solvane_unity_alone)
  list(POP_FRONT _solvane_unity_alone _target _source)
  if(TARGET ${_target})
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${_source} TARGET_DIRECTORY ${_target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endwhile()
