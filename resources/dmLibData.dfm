object LibDM: TLibDM
  OldCreateOrder = False
  Left = 285
  Top = 161
  Height = 150
  Width = 215
  object LibDB: TDatabase
    AliasName = 'LibODBC'
    DatabaseName = 'LibDB'
    LoginPrompt = False
    Params.Strings = (
      'USER NAME='
      'PASSWORD=')
    SessionName = 'Default'
    BeforeConnect = LibDBBeforeConnect
    AfterConnect = LibDBAfterConnect
    Connected = True
  end
end
